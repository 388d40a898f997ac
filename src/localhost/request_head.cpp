/*
 * Finds where a request's head ends in the bytes received so far, and splits its first line into
 * method and target.
 */
#include "localhost/request_head.h"

namespace quill::localhost {

std::optional<std::size_t> request_head_length(std::string_view bytes) {
    // Whichever ending comes first ends the head.
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t lf = bytes.find("\n\n");
    std::optional<std::size_t> length;
    if (crlf != std::string_view::npos) length = crlf + 4;
    // For "A\n\nB\r\n\r\n", crlf is 4 and lf is 1, so the length is 3 and not 8.
    if (lf != std::string_view::npos && (!length || lf + 2 < *length)) length = lf + 2;
    return length;
}

std::optional<RequestLine> parse_request_line(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1) return std::nullopt;
    // A third space or an empty last part is refused; what the last part says is not examined.
    if (line.find(' ', second + 1) != std::string_view::npos || second + 1 == line.size()) return std::nullopt;
    return RequestLine{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1))};
}

}  // namespace quill::localhost
