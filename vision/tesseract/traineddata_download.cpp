/*
 * Downloads one trained-data file over HTTP or HTTPS and puts it in place in a single step.
 * download_traineddata builds the address, splits it into the origin and path the HTTP client
 * wants, and validates the response before touching the disk. write_atomically then stores the
 * body under a temporary name and renames it.
 */
#include "vision/tesseract/traineddata_download.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include <httplib.h>

namespace quill {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(15);
constexpr auto kReadTimeout = std::chrono::seconds(60);

struct SplitUrl {
    std::string origin;  // scheme://host[:port]
    std::string path;    // from the first '/' after the host
};

Result<SplitUrl> split_url(const std::string& url) {
    const auto scheme_end = url.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return fail("unsupported trained-data mirror address: " + url);
    // Starts just past "://": for "http" scheme_end is 4 and the search begins at 7. An address
    // without a scheme was refused above, so npos never enters this sum.
    const auto path_start = url.find('/', scheme_end + 3);
    if (path_start == std::string::npos) return SplitUrl{url, "/"};
    return SplitUrl{url.substr(0, path_start), url.substr(path_start)};
}

Error download_error(const std::string& url, const std::string& cause) {
    return Error("could not download " + url + ": " + cause, ErrorKind::io);
}

// Same folder, so the rename stays within one file system; a random 64-bit tag, so simultaneous
// downloads are very unlikely to share a temporary file. The 16 hex digits and the terminator fill
// the 17 characters.
std::filesystem::path temporary_path_beside(const std::filesystem::path& file) {
    std::random_device random;
    const auto tag = (std::uint64_t{random()} << 32) | random();
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(tag));
    std::filesystem::path temporary = file;
    temporary += std::string(".part-") + hex;
    return temporary;
}

Status write_atomically(const std::filesystem::path& file, const std::string& body) {
    const std::filesystem::path temporary = temporary_path_beside(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return fail(Error::from_errno(errno));
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        // Closed explicitly so that an error while flushing the last buffered bytes is seen by the
        // next check.
        out.close();
        if (!out) {
            // Saved first because removing the temporary file may change errno.
            const int saved = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail(Error::from_errno(saved));
        }
    }
    std::error_code error;
    // Replaces a file already at the target, so readers find either the old contents or the
    // complete new ones.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(Error::from_errno(error.value()));
    }
    return {};
}

}  // namespace

Status download_traineddata(const std::filesystem::path& file, const std::string& mirror_base) {
    const std::string file_name = file.filename().string();
    if (file_name.empty()) return fail(Error::missing_value());
    // Plain concatenation: the base must end in "/", or "tessdata" and "eng.traineddata" would
    // merge into one name.
    const std::string url = mirror_base + file_name;
    auto split = split_url(url);
    if (!split) return fail(split.error());

    httplib::Client client(split->origin);
    if (!client.is_valid()) return fail(download_error(url, "invalid address"));
    client.set_follow_location(true);
    client.set_connection_timeout(kConnectTimeout);
    client.set_read_timeout(kReadTimeout);
    client.set_write_timeout(kConnectTimeout);

    const httplib::Result response = client.Get(split->path);
    if (!response) return fail(download_error(url, httplib::to_string(response.error())));
    if (response->status < 200 || response->status > 299) {
        return fail(download_error(url, "HTTP status " + std::to_string(response->status)));
    }
    // An empty file would pass the existence test in init_tesseract_engine and so would not be
    // downloaded again.
    if (response->body.empty()) return fail(download_error(url, "empty response"));

    // A bare file name has no parent folder to create.
    if (file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) return fail(Error::from_errno(error.value()));
    }
    return write_atomically(file, response->body);
}

}  // namespace quill
