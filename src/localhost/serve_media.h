// The media server's request handler.
//
// Answers one request for a byte range of a local video file. The URL path is a
// slash followed by the file's path, percent-encoded twice over at most; the query
// carries `access_token`; the Range header selects the bytes. Checks, in order:
// method GET (405), token present (400) and equal (403), loopback peer (403),
// extension in kMediaTypes (403), file opens (404), range set not empty (403). A
// Range value that selects no byte of the file (one starting at or past its end,
// "-0", an end before its start) is answered with 416 and "Content-Range: bytes
// */SIZE". A path without an extension, a file that is not a regular file, a
// malformed Range value and a failed read are answered with 500. Success is
// 206 whose body is a region of at most 32 MiB of the first range or, for a
// request without a Range header, 200 with the whole file (and the same headers
// but Content-Range); the body is left in the file for the caller to read while
// sending.
//
// Pure apart from opening the file anew for each request; the file is closed
// before the call returns unless the answer's region holds it, and then with the
// region. Shares nothing; safe to call from any number of threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "localhost/media_request.h"

namespace quill::localhost {

inline constexpr std::size_t kMaxResponseBody = 33554432;  // 32 MiB

MediaResponse serve_media(const MediaRequest& request, std::string_view access_token);

// The file-system path a request target names: the part before the first "?",
// percent-decoded (UTF-8, ill-formed bytes as U+FFFD), its first character
// dropped, then percent-decoded a second time the same way.
std::string media_path_from_target(std::string_view target);

// The text after the last dot of the path's final component; nothing when that
// component has no dot (a leading dot alone does not count) or is "." or "..".
std::optional<std::string> media_extension(std::string_view path);

}  // namespace quill::localhost
