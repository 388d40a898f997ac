#include "localhost/media_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "localhost/http_adapter.h"
#include "common/log.h"
#include "common/platform/thread_name.h"
#include "localhost/serve_media.h"

namespace quill::localhost {

namespace {

// The player reuses one connection for many range requests.
constexpr std::size_t kKeepAliveMaxCount = 1000000;

class HttpMediaServer final : public MediaServerThread {
public:
    HttpMediaServer(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {
        server_.set_keep_alive_max_count(kKeepAliveMaxCount);
        // No routes are registered: every parsed request reaches the error handler
        // (as httplib's "no route" 404, or its 416 for a Range value it cannot
        // parse), and `serve_media` answers it there. This keeps the checks in
        // their order for every method and Range value, and lets httplib read any
        // request body first so the connection stays in step. httplib's other
        // errors (malformed request line or headers, oversized URI or body) keep
        // httplib's own answers.
        server_.set_error_handler(httplib::Server::HandlerWithResponse(
            [this](const httplib::Request& request, httplib::Response& response) {
                if (response.status != 404 && response.status != 416) {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                respond(request, response);
                return httplib::Server::HandlerResponse::Handled;
            }));
    }

    ~HttpMediaServer() override { stop(); }

    void start() { thread_ = std::thread([this] { run(); }); }

    void stop() override {
        if (!thread_.joinable()) return;
        // httplib's stop() only acts on a running server, and must act once.
        while (!server_.is_running() && !ended_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended_.load()) server_.stop();
        thread_.join();
    }

    bool is_listening() const override { return server_.is_running(); }
    bool has_ended() const override { return ended_.load(); }

private:
    void run() {
        set_current_thread_name("localhost");
        log_out("[localhost] Starting server on port " + std::to_string(port_) + "\n");
        if (!server_.listen("0.0.0.0", port_)) {
            log_err("[localhost] Could not listen on 0.0.0.0:" + std::to_string(port_) + "\n");
        }
        ended_.store(true);
    }

    void respond(const httplib::Request& request, httplib::Response& response) const {
        MediaResponse media = serve_media(to_media_request(request), token_);
        if (media.log_line) log_out(*media.log_line);
        if (media.error_line) log_err(*media.error_line);
        // httplib would cut the body again by the request's ranges; the body is
        // already the range. The Request object is httplib's own non-const
        // per-request value, so clearing it here is well-defined.
        const_cast<httplib::Request&>(request).ranges.clear();
        fill_http_response(std::move(media), request, response);
    }

    const std::uint16_t port_;
    const std::string token_;
    httplib::Server server_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<MediaServerThread>> spawn_media_server(std::uint16_t port, std::string token) {
    auto server = std::make_unique<HttpMediaServer>(port, std::move(token));
    try {
        server->start();
    } catch (const std::system_error& error) {
        return fail(Error(error.what(), "os error " + std::to_string(error.code().value())));
    }
    return std::unique_ptr<MediaServerThread>(std::move(server));
}

void start_media_server(std::uint16_t port, std::string token) {
    auto server = spawn_media_server(port, std::move(token));
    if (!server) {
        log_err("localhost thread\n");
        std::abort();
    }
    // Lives until the process ends; kept reachable so leak checkers agree.
    [[maybe_unused]] static MediaServerThread* const process_server = server->release();
}

}  // namespace quill::localhost
