// Sending a FileRegion as the body of an httplib response.
//
// The body is read with pread in chunks of at most kRegionChunkSize bytes into one
// buffer per response and written out chunk by chunk, so a response holds at most
// one chunk in memory. The file is closed when httplib releases the provider:
// after the last byte, or once writing fails because the client went away. A file
// that ends before the region does (it shrank after the headers went out) stops
// the body short; httplib then closes the connection, since the announced
// Content-Length can no longer be met.
//
// Runs on the httplib worker thread that answers the request.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "localhost/file_region.h"

namespace quill::localhost {

// 256 KiB: stays in cache between the read and the send; larger chunks measured
// no faster (bench/media/run.sh).
inline constexpr std::size_t kRegionChunkSize = 262144;

// Sets `out`'s Content-Type and a body of `region.length` bytes read from `region`.
void set_region_body(FileRegion region, const std::string& content_type, httplib::Response& out);

}  // namespace quill::localhost
