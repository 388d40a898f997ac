/*
 * Creates the files that media server tests request and reads slices of them back as expected
 * values. The constructor lays out everything at once: patterned small files, a sparse large one,
 * an empty one, a folder and a FIFO with video extensions. A failed pattern or sparse write, or a
 * failed mkfifo, throws, so a test does not run against those files half made. Tests then pair
 * url_path, which builds the request path, with bytes_of, which gives the bytes to compare.
 */
#include "media_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace quill::localhost::test {

namespace {

void write_pattern(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    // Adding i / 256 shifts the pattern from block to block: byte 0 is 0 but byte 256 is 1, so a
    // slice from the wrong block does not match.
    for (std::uint64_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7 + i / 256) & 0xFF));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Sparse, with marks either side of the 32 MiB boundary and at the end.
void write_sparse_big(const std::filesystem::path& path, std::uint64_t size) {
    // Seeking past the end before writing leaves holes that read as zeros. LAST ends at offset
    // 33554431 and NEXT starts at 33554432, so a range across the boundary reads "LASTNEXT".
    std::ofstream out(path, std::ios::binary);
    out.seekp(0);
    out << "FIRST";
    out.seekp(33554432 - 4);
    out << "LAST";
    out.seekp(33554432);
    out << "NEXT";
    out.seekp(static_cast<std::streamoff>(size - 3));
    out << "END";
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

MediaFixture::MediaFixture() {
    write_pattern(path("clip.mp4"), kSmallSize);
    write_pattern(path("a b.mp4"), kSmallSize);
    write_pattern(path("video.MP4"), kSmallSize);
    write_pattern(path("clip.webm"), kSmallSize);
    write_pattern(path("noext"), kSmallSize);
    write_sparse_big(path("big.mp4"), kBigSize);
    std::ofstream(path("empty.mp4")).flush();
    std::filesystem::create_directory(path("folder.mkv"));
    if (::mkfifo(path("pipe.mp4").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

// One pass over the input, so the percent signs it adds are not encoded again: "a b%" becomes
// "a%20b%25".
std::string encode_for_url(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%') {
            out += "%25";
        } else if (c == ' ') {
            out += "%20";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string MediaFixture::url_path(const std::string& name) const { return "/" + encode_for_url(path(name).string()); }

std::string MediaFixture::bytes_of(const std::string& name, std::uint64_t start, std::uint64_t length) const {
    std::ifstream in(path(name), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    // Trims to what was actually read: asking for 10 bytes at offset 995 of a 1000-byte file
    // returns 5.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace quill::localhost::test
