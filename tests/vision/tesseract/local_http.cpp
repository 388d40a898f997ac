/*
 * Runs an HTTP server on the loopback interface inside the test process and keeps the path of each
 * request it logs. The constructor registers the routes, binds, starts the server thread and waits
 * for it; the destructor stops the server before joining that thread. Logger and reader both take
 * the mutex, because requests are logged on server threads while a test may be reading.
 */
#include "local_http.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quill::test {

std::string mirror_base(int port) { return "http://127.0.0.1:" + std::to_string(port) + kMirrorPath; }

int closed_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname() then writes back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    ::close(fd);  // never listened on: connections are refused
    return ntohs(address.sin_port);
}

LocalMirror::LocalMirror(const std::function<void(httplib::Server&)>& setup) {
    server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
    });
    setup(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("could not bind the local mirror");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the thread to report running, but for ten seconds at most, so a stuck start cannot
    // hang the test program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LocalMirror::~LocalMirror() {
    server_.stop();
    thread_.join();
}

std::vector<std::string> LocalMirror::requested_paths() {
    std::lock_guard lock(mutex_);
    return paths_;
}

}  // namespace quill::test
