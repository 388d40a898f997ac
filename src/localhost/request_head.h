// The head of an HTTP request as it arrives on a connection, read before the
// request reaches a worker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill::localhost {

// Heads longer than this are refused; a player's range request is well under 2 KiB.
inline constexpr std::size_t kMaxRequestHead = 16384;

// The length of the head at the start of `bytes`, through the blank line that
// ends it ("\r\n\r\n", or "\n\n" as HTTP/1.1 readers also accept); nothing while
// it has not all arrived.
std::optional<std::size_t> request_head_length(std::string_view bytes);

struct RequestLine {
    std::string method;
    std::string target;  // still percent-encoded
};

// The method and target of the head's first line ("GET /x?y HTTP/1.1"); nothing
// when that line does not have the three parts.
std::optional<RequestLine> parse_request_line(std::string_view head);

}  // namespace quill::localhost
