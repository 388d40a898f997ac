// Starts and joins the server threads "localhost" (127.0.0.1) and "localhost6"
// (::1); see media_server.h.
#include "localhost/media_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/log.h"
#include "common/platform/fd.h"
#include "common/platform/thread_name.h"
#include "localhost/connection_gate.h"
#include "localhost/connection_stream.h"
#include "localhost/http_adapter.h"
#include "localhost/serve_media.h"

namespace quill::localhost {

namespace {

// The player reuses one connection for many range requests.
constexpr std::size_t kKeepAliveMaxCount = 1000000;
// A kept-alive connection gives up its worker after this long idle, and a
// request that stalls this long mid-way is dropped. (A new connection waits for
// its first request at the gate, without a worker.)
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kKeepAliveTimeoutSeconds = 2;
// Workers per address: enough that a player's few connections always find one
// free while others sit idle out their keep-alive timeout.
constexpr std::size_t kWorkers = 32;

// Why binding 127.0.0.1 or ::1 at `port` fails (the system's error), probed
// with a socket of our own (httplib does not keep the reason).
Error bind_failure(const char* host, std::uint16_t port) {
    const bool v6 = std::string_view(host).find(':') != std::string_view::npos;
    Fd probe(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return Error::from_errno(errno);
    int yes = 1;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    return rc == 0 ? Error("the address could not be bound", ErrorKind::io) : Error::from_errno(errno);
}

// httplib's server with its connection handling replaced: the listening thread
// hands each accepted connection to a ConnectionGate instead of a worker, and
// the workers serve only the connections the gate admits (those whose first
// request carries the token), each for as long as it is kept alive.
//
// Threading: the task queue is made, used and shut down by httplib's listening
// thread, which also calls process_and_close_socket; workers run
// serve_connection.
class GatedServer final : public httplib::Server {
public:
    explicit GatedServer(const std::string& token) : token_(token) {
        new_task_queue = [this] { return new GatedQueue(*this); };
    }

private:
    // The gate and the workers for one run of the listening loop.
    class GatedQueue final : public httplib::TaskQueue {
    public:
        explicit GatedQueue(GatedServer& server) : server_(server), workers_(kWorkers) {
            auto gate = ConnectionGate::start(server.token_, [this](Fd connection, std::string received) {
                auto admitted = std::make_shared<std::pair<Fd, std::string>>(std::move(connection), std::move(received));
                workers_.enqueue([this, admitted] {
                    server_.serve_connection(std::move(admitted->first), std::move(admitted->second));
                });
            });
            if (gate) {
                gate_ = std::move(*gate);
            } else {
                log_err("[localhost] cannot start the connection gate (" + gate.error().message +
                        "); every connection goes straight to a worker\n");
            }
            server_.queue_ = this;
        }

        // httplib's job for an accepted connection: process_and_close_socket,
        // which only hands the connection over, so it runs at once when the gate runs.
        void enqueue(std::function<void()> fn) override {
            if (gate_) {
                fn();
            } else {
                workers_.enqueue(std::move(fn));
            }
        }

        void shutdown() override {
            if (gate_) gate_->stop();
            workers_.shutdown();
            server_.queue_ = nullptr;
        }

        ConnectionGate* gate() const { return gate_.get(); }

    private:
        GatedServer& server_;
        httplib::ThreadPool workers_;
        std::unique_ptr<ConnectionGate> gate_;
    };

    bool process_and_close_socket(socket_t sock) override {
        Fd connection(sock);
        if (queue_ != nullptr && queue_->gate() != nullptr) {
            queue_->gate()->admit(std::move(connection));
        } else {
            serve_connection(std::move(connection), {});
        }
        return true;
    }

    // Serves requests on `connection` until it closes, idles out or the server
    // stops. On a worker.
    void serve_connection(Fd connection, std::string received) {
        using std::chrono::microseconds;
        using std::chrono::seconds;
        ConnectionStream stream(std::move(connection), std::move(received),
                                seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                                seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (!wait_for_request(stream)) break;
            bool connection_closed = false;
            if (!process_request(stream, left == 1, connection_closed, nullptr) || connection_closed) break;
        }
    }

    // Waits for the next request's first bytes for up to the keep-alive timeout,
    // looking every 100 ms whether the server is stopping.
    bool wait_for_request(const ConnectionStream& stream) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET) {
            if (stream.wait_for_input(std::chrono::milliseconds(100))) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return false;
    }

    const std::string& token_;
    GatedQueue* queue_ = nullptr;  // while the listening loop runs
};

// One listening address: an httplib server answering every request with
// serve_media, and the thread that runs it.
class AddressServer {
public:
    AddressServer(const char* host, const char* thread_name, const std::string& token)
        : host_(host), thread_name_(thread_name), token_(token), server_(token) {
        server_.set_keep_alive_max_count(kKeepAliveMaxCount);
        server_.set_keep_alive_timeout(kKeepAliveTimeoutSeconds);
        server_.set_read_timeout(kReadTimeoutSeconds, 0);
        // Only SO_REUSEADDR (a restart may bind a port still in TIME_WAIT):
        // httplib's default also sets SO_REUSEPORT, which lets a second server
        // share a port that is in use.
        server_.set_socket_options([](int socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#ifdef IPV6_V6ONLY
            ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
#endif
        });
        // No routes are registered: every parsed request reaches the error handler
        // (as httplib's "no route" 404, or its 416 for a Range value it cannot
        // parse), and `serve_media` answers it there. This keeps the checks in
        // their order for every method and Range value, and lets httplib read any
        // request body first so the connection stays in step. A method other than
        // GET is answered 405 whatever httplib thought of the rest of the request
        // (a POST without a body, for one). httplib's other errors (malformed
        // request line or headers, oversized URI or body) keep httplib's answers.
        server_.set_error_handler(httplib::Server::HandlerWithResponse(
            [this](const httplib::Request& request, httplib::Response& response) {
                const bool other_method = !request.method.empty() && request.method != "GET";
                if (!other_method && response.status != 404 && response.status != 416) {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                respond(request, response);
                return httplib::Server::HandlerResponse::Handled;
            }));
    }

    ~AddressServer() { stop(); }

    // Binds the address on the calling thread. The reason when it cannot.
    Status bind(std::uint16_t port) {
        if (server_.bind_to_port(host_, port)) return {};
        return fail(bind_failure(host_, port));
    }

    void start() {
        thread_ = std::thread([this] {
            set_current_thread_name(thread_name_);
            server_.listen_after_bind();
            ended_.store(true);
        });
    }

    void stop() {
        if (!thread_.joinable()) return;
        // httplib's stop() only acts on a running server, and must act once.
        while (!server_.is_running() && !ended_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended_.load()) server_.stop();
        thread_.join();
    }

    bool is_listening() const { return server_.is_running(); }
    bool has_ended() const { return ended_.load(); }
    const char* host() const { return host_; }

private:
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

    const char* const host_;
    const char* const thread_name_;
    const std::string& token_;
    GatedServer server_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class HttpMediaServer final : public MediaServerThread {
public:
    HttpMediaServer(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}
    ~HttpMediaServer() override { stop(); }

    Status start() {
        log_out("[localhost] Starting server on port " + std::to_string(port_) + "\n");
        auto v4 = std::make_unique<AddressServer>("127.0.0.1", "localhost", token_);
        if (auto bound = v4->bind(port_); !bound) {
            return fail("Could not listen on 127.0.0.1:" + std::to_string(port_) + ": " + bound.error().message);
        }
        servers_.push_back(std::move(v4));
        auto v6 = std::make_unique<AddressServer>("::1", "localhost6", token_);
        if (auto bound = v6->bind(port_); bound) {
            servers_.push_back(std::move(v6));
        } else if (bound.error().kind == ErrorKind::address_in_use) {
            return fail("Could not listen on [::1]:" + std::to_string(port_) + ": " + bound.error().message);
        } else {
            // A host without IPv6 loopback: clients reach us on 127.0.0.1.
            log_out("[localhost] Not listening on [::1]: " + bound.error().message + "\n");
        }
        for (auto& server : servers_) server->start();
        return {};
    }

    void stop() override {
        for (auto& server : servers_) server->stop();
    }

    bool is_listening() const override {
        for (const auto& server : servers_) {
            if (!server->is_listening()) return false;
        }
        return !servers_.empty();
    }

    bool has_ended() const override {
        for (const auto& server : servers_) {
            if (server->has_ended()) return true;
        }
        return false;
    }

private:
    const std::uint16_t port_;
    const std::string token_;
    std::vector<std::unique_ptr<AddressServer>> servers_;
};

}  // namespace

Result<std::unique_ptr<MediaServerThread>> spawn_media_server(std::uint16_t port, std::string token) {
    auto server = std::make_unique<HttpMediaServer>(port, std::move(token));
    try {
        if (auto started = server->start(); !started) return fail(started.error());
    } catch (const std::system_error& error) {
        return fail(Error(error.what(), kind_of_errno(error.code().value()), error.code().value()));
    }
    return std::unique_ptr<MediaServerThread>(std::move(server));
}

void start_media_server(std::uint16_t port, std::string token) {
    auto server = spawn_media_server(port, std::move(token));
    if (!server) {
        log_err("[localhost] " + server.error().message + "\n");
        log_err("localhost thread\n");
        std::abort();
    }
    // Lives until the process ends; kept reachable so leak checkers agree.
    [[maybe_unused]] static MediaServerThread* const process_server = server->release();
}

}  // namespace quill::localhost
