/*
 * Answers a media request through a chain of checks, each returning its own complete response on
 * failure. The extension of the decoded path picks the content type before the file is opened, and
 * the size that bounds the range is asked of the same open file that is later sent. A successful
 * answer carries that file and a byte region instead of the bytes.
 */
#include "localhost/serve_media.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "localhost/access_token.h"
#include "localhost/byte_range.h"
#include "localhost/media_file.h"
#include "localhost/media_types.h"
#include "localhost/peer_address.h"
#include "localhost/percent_decode.h"

namespace quill::localhost {

namespace {

constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
constexpr std::string_view kErrorPage =
    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>500 Internal Server Error</h1></body></html>\n";

// Control characters in request-derived text would split or forge log lines.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Room for four characters and the terminating NUL: a line feed becomes the text \x0A.
            // Bytes from 0x80 up are copied unchanged, so UTF-8 names stay readable.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Puts the reason into the log line and sets no body. The flag is chosen per call: the 400, 404
// and 416 answers get no Content-Type from here.
MediaResponse refusal(int status, std::string line, bool plain_text_header) {
    MediaResponse response;
    response.status = status;
    if (plain_text_header) response.headers.emplace_back("Content-Type", kTextPlain);
    response.log_line = std::move(line) + "\n";
    return response;
}

// The reason goes to error_line, not log_line, and the client sees only the fixed page.
MediaResponse server_error(std::string_view path, std::string_view reason) {
    MediaResponse response;
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = kErrorPage;
    response.error_line = "[localhost] Failed request for " + printable(path) + ": " + std::string(reason) + "\n";
    return response;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower has undefined behaviour for negative values other than
               // EOF, which a plain char holding a byte above 0x7F can produce.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The pointer refers into request.headers and lasts only as long as they do. When a header is
// repeated, the first one wins.
const std::string* first_header(const MediaRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (equals_ignoring_case(key, name)) return &value;
    }
    return nullptr;
}

std::string_view query_of(std::string_view target) {
    const std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

}  // namespace

std::string media_path_from_target(std::string_view target) {
    // The query is cut off before decoding, so an encoded "?" stays part of the path. For
    // "/%2Fa%2520b?x=1" this gives "//a%20b"; dropping the first character leaves "/a%20b", and
    // the second decoding gives "/a b".
    const std::string once = percent_decode_lossy(target.substr(0, target.find('?')));
    if (once.empty()) return {};
    // `once` is well-formed UTF-8: skip the whole first character.
    std::size_t first_length = 1;
    // Bytes of the form 10xxxxxx continue a character. If the target began with an ill-formed
    // byte, the first character is a three-byte U+FFFD, and dropping one byte would leave its tail
    // in the path.
    while (first_length < once.size() && (static_cast<unsigned char>(once[first_length]) & 0xC0) == 0x80) {
        ++first_length;
    }
    return percent_decode_lossy(std::string_view(once).substr(first_length));
}

// "/v/a.tar.gz" gives "gz", while "/v.d/file" and "/v/.hidden" give nothing. "/v/a." gives an
// empty string, which still counts as an extension and goes on to the type lookup.
std::optional<std::string> media_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

MediaResponse serve_media(const MediaRequest& request, std::string_view access_token) {
    if (request.method != "GET") {
        return refusal(405, "[localhost] blocked request with non-GET method", true);
    }

    const auto given_token = first_query_value(query_of(request.target), "access_token");
    // Only a missing parameter ends here; "access_token=" yields an empty value and goes on to the
    // comparison.
    if (!given_token) {
        return refusal(400, "[localhost] Blocked request with missing access_token", false);
    }
    if (!access_token_matches(access_token, *given_token)) {
        return refusal(403, "[localhost] Blocked request with incorrect access_token", true);
    }

    if (!is_loopback_address(request.peer_address)) {
        return refusal(403, "[localhost] Blocked request from unknown remote_addr", true);
    }

    const std::string path = media_path_from_target(request.target);
    const auto extension = media_extension(path);
    if (!extension) return server_error(path, "no file extension");
    const auto content_type = media_type_for(*extension);
    if (!content_type) {
        return refusal(403, "[localhost] Blocked request with unsupported extension " + printable(*extension), true);
    }

    auto file = MediaFile::open(path);
    if (!file) {
        return refusal(404, "[localhost] Blocked request with invalid path " + printable(path), false);
    }
    const auto size = file->size();
    if (!size) return server_error(path, size.error().message);

    // A media loader's first request often has no Range: the whole file, streamed,
    // tells it that ranges are available.
    const std::string* range_value = first_header(request, "Range");
    if (!range_value) {
        MediaResponse response;
        response.status = 200;
        response.headers = {
            {"Content-Type", std::string(*content_type)},
            {"Connection", "Keep-Alive"},
            {"Accept-Ranges", "bytes"},
            {"Access-Control-Allow-Origin", "*"},
        };
        // The region takes over the open file, so `file` must not be used afterwards. Its length
        // is the full size: kMaxResponseBody limits range answers only.
        response.region = FileRegion{std::move(*file), 0, *size};
        return response;
    }

    const auto ranges = parse_byte_ranges(*range_value, *size);
    // Has to be tested before the general error below, which would turn this case into a 500.
    if (!ranges && ranges.error().kind == RangeFailure::kUnsatisfiable) {
        MediaResponse response = refusal(416,
                                         "[localhost] Unsatisfiable range " + printable(*range_value) + " for " +
                                             printable(path) + " of " + std::to_string(*size) + " bytes",
                                         false);
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(*size));
        return response;
    }
    if (!ranges) return server_error(path, ranges.error().message);
    if (ranges->empty()) {
        return refusal(403, "[localhost] Blocked request with missing range", true);
    }

    // Only the first range is answered, even when the header lists several.
    const ByteRange& range = ranges->front();
    const std::uint64_t length = std::min<std::uint64_t>(range.length, kMaxResponseBody);
    // The end is inclusive: 40000000 bytes from 1000 are cut to 33554432 and end at 33555431. This
    // relies on a length of at least 1, as zero would put the end before the start.
    const std::uint64_t last = range.start + length - 1;
    MediaResponse response;
    response.status = 206;
    response.headers = {
        {"Content-Type", std::string(*content_type)},
        {"Connection", "Keep-Alive"},
        {"Accept-Ranges", "bytes"},
        {"Access-Control-Allow-Origin", "*"},
        {"Content-Range",
         "bytes " + std::to_string(range.start) + "-" + std::to_string(last) + "/" + std::to_string(*size)},
    };
    response.region = FileRegion{std::move(*file), range.start, length};
    return response;
}

}  // namespace quill::localhost
