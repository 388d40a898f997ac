// Moving requests and responses between cpp-httplib and the media records.
// Stateless; called on httplib's worker threads.
#pragma once

#include <httplib.h>

#include "localhost/media_request.h"

namespace quill::localhost {

MediaRequest to_media_request(const httplib::Request& request);

// Fills `out` from `response`; a response's file region becomes a body that
// httplib reads from the file while sending (see region_body.h). The Connection
// header is left to httplib when the connection is not kept open, so the two
// never contradict each other.
void fill_http_response(MediaResponse&& response, const httplib::Request& request, httplib::Response& out);

}  // namespace quill::localhost
