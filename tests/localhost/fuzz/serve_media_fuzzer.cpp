// libFuzzer target over serve_media's URL path and Range handling.
//
// Input: one mode byte, then text split at the first line break. Even modes
// fuzz the Range value against a known 4 KiB fixture file; odd modes fuzz the
// whole request target (optionally with the right token appended) and the Range
// value. Every 206 answer must carry exactly the bytes its Content-Range names,
// inside the file; every decoded path must be valid UTF-8; every log line must
// be one line; a 206 answer's file region reads whole.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "localhost/serve_media.h"
#include "common/utf8.h"

namespace {

using namespace quill::localhost;
using quill::is_valid_utf8;

// Serves both as the token serve_media expects and as the one appended to targets, so generated
// inputs can get past the token check.
constexpr std::string_view kToken = "Fz0aB1cD2eF3gH4iJ5kL6mN7oP8qR9sT";
constexpr std::uint64_t kFixtureSize = 4096;

// The shifted term makes neighbouring 256-byte blocks differ, since i * 31 alone repeats its low
// byte every 256 positions. Byte 0 is 7 and byte 256 is 6, so a read displaced by one block is
// noticed.
char fixture_byte(std::uint64_t i) { return static_cast<char>(((i * 31 + 7) ^ (i >> 8)) & 0xFF); }

struct Fixture {
    std::string dir;
    std::string fixture_target;
    Fixture() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quill-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir = pattern;
        std::ofstream out(dir + "/f.mp4", std::ios::binary);
        for (std::uint64_t i = 0; i < kFixtureSize; ++i) out.put(fixture_byte(i));
        std::ofstream(dir + "/e.webm").flush();
        // dir already starts with a slash, so the target starts with two; dropping the first
        // during decoding leaves the absolute path.
        fixture_target = "/" + dir + "/f.mp4?access_token=" + std::string(kToken);
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Built on the first call and shared by later inputs, so the files are written once per process,
// not once per input.
const Fixture& fixture() {
    static const Fixture instance;
    return instance;
}

// Aborting is what makes libFuzzer report the current input as a crash and save it.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_one_line(const std::optional<std::string>& line) {
    if (!line) return;
    check(!line->empty() && line->back() == '\n', "log line ends with a line break");
    // find returns the first line break, so finding it at the last index proves there is no
    // earlier one.
    check(line->find('\n') == line->size() - 1, "log line is one line");
    check(line->find('\r') == std::string::npos, "log line has no carriage return");
}

}  // namespace

// Bits of the mode byte choose the request: bit 0 set fuzzes the target, bit 1 then appends the
// token, bit 2 selects the IPv6 loopback peer and bit 3 leaves out the Range header. Mode 3 with
// "/x", a line break and "bytes=0-9" requests "/x" with the token and that range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool fixture_mode = (mode & 1) == 0;

    MediaRequest request;
    request.method = "GET";
    request.peer_address = (mode & 4) ? "::1" : "127.0.0.1";
    std::string range;
    if (fixture_mode) {
        request.target = fixture().fixture_target;
        range = std::string(text);
    } else {
        const std::size_t split = text.find('\n');
        // Without a line break split is npos, so substr takes the whole text as the target and the
        // range below stays empty.
        request.target = std::string(text.substr(0, split));
        if (mode & 2) request.target += "?access_token=" + std::string(kToken);
        range = split == std::string_view::npos ? std::string() : std::string(text.substr(split + 1));
    }
    if (!(mode & 8)) request.headers.emplace_back("Range", range);

    // Checked before the request is served, so it also covers targets that end in a refusal.
    check(is_valid_utf8(media_path_from_target(request.target)), "decoded path is UTF-8");

    const MediaResponse response = serve_media(request, kToken);
    check_one_line(response.log_line);
    check_one_line(response.error_line);
    switch (response.status) {
        // Refusals return here because the header and region checks below apply to 206 alone. A
        // 500 may carry a body, but like the others it must not carry a region.
        case 400: case 403: case 404: case 405: case 500:
            check(response.status == 500 || response.body.empty(), "refusals have no body");
            check(!response.region, "refusals serve no file");
            return 0;
        case 206:
            break;
        // A plain 200 lands here too: even a request without a Range header must be answered with
        // 206 or one of the refusals above.
        default:
            check(false, "unexpected status");
    }

    // This has to come first, as the next checks index headers[4] directly.
    check(response.headers.size() == 5, "five headers");
    check(response.headers[4].first == "Content-Range", "Content-Range last");
    unsigned long long first = 0, last = 0, total = 0;
    check(std::sscanf(response.headers[4].second.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) == 3,
          "Content-Range parses");
    check(first <= last && last < total, "range inside the file");
    check(response.body.empty() && response.region.has_value(), "the body is a file region");
    // Content-Range names its last byte inclusively, hence the + 1: "bytes 0-0/4096" is a region
    // of length 1.
    check(response.region->start == first && response.region->length == last - first + 1,
          "region matches Content-Range");
    check(response.region->length <= kMaxResponseBody, "body within 32 MiB");
    const auto body = read_region(*response.region);
    check(body.has_value() && body->size() == response.region->length, "the region reads whole");
    // The contents are known only for the fixture file; in odd modes the target may name something
    // else. Index i of the body corresponds to file offset first + i.
    if (fixture_mode) {
        check(total == kFixtureSize, "fixture size");
        for (std::size_t i = 0; i < body->size(); ++i) {
            check((*body)[i] == fixture_byte(first + i), "body holds the file's bytes at the range");
        }
    }
    return 0;
}
