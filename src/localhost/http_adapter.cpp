#include "localhost/http_adapter.h"

#include "localhost/region_body.h"

namespace quill::localhost {

namespace {

// Headers httplib adds to a parsed request for its own bookkeeping.
bool is_library_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// httplib closes the connection after this exchange (it then answers with
// "Connection: close" itself).
bool connection_closes(const httplib::Request& request) {
    const std::string connection = request.get_header_value("Connection");
    if (connection == "close") return true;
    return request.version == "HTTP/1.0" && connection != "Keep-Alive";
}

}  // namespace

MediaRequest to_media_request(const httplib::Request& request) {
    MediaRequest media;
    media.method = request.method;
    media.target = request.target;
    media.peer_address = request.remote_addr;
    // httplib keeps headers in a case-insensitive multimap: equal names stay in
    // arrival order, which is all "the first Range header" needs.
    for (const auto& [name, value] : request.headers) {
        if (!is_library_header(name)) media.headers.emplace_back(name, value);
    }
    return media;
}

void fill_http_response(MediaResponse&& response, const httplib::Request& request, httplib::Response& out) {
    out.status = response.status;
    out.headers.clear();
    std::string region_content_type;
    for (auto& [name, value] : response.headers) {
        if (name == "Connection" && connection_closes(request)) continue;
        // httplib adds a provider's Content-Type itself; set here too it would be sent twice.
        if (name == "Content-Type" && response.region) {
            region_content_type = value;
            continue;
        }
        out.set_header(name, value);
    }
    if (response.region) {
        set_region_body(std::move(*response.region), region_content_type, out);
    } else {
        out.body = std::move(response.body);
    }
}

}  // namespace quill::localhost
