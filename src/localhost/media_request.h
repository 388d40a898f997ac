// The request and response records of the media handler.
//
// `serve_media` works on these plain values so that it can be called without a
// network: the HTTP adapter copies the wire request in and the record out. A
// response owns the file it serves, so it is move-only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localhost/file_region.h"

namespace quill::localhost {

struct MediaRequest {
    std::string method;       // as sent, e.g. "GET"
    std::string target;       // the raw request target: path and query, still percent-encoded
    std::string peer_address;  // numeric IPv4 or IPv6 address of the client
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
};

struct MediaResponse {
    int status = 500;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order to send
    std::string body;  // the body of refusals and of 500 answers
    // The body of a 206 answer: the served bytes, still in the open file, read
    // while they are sent.
    std::optional<FileRegion> region;
    // The refusal line for standard output (with its line break), when there is one.
    std::optional<std::string> log_line;
    // The failure line for standard error (with its line break) of a 500 answer.
    std::optional<std::string> error_line;
};

}  // namespace quill::localhost
