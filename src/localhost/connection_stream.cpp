/*
 * Feeds httplib from a buffer that starts with bytes received before the stream existed and is
 * refilled from the socket only once it is used up. Both read and write wait in poll for up to
 * their own timeout, then do one successful recv or send at most, so a call may move fewer bytes
 * than asked. A timeout and a socket error both come back as -1, while read returns 0 when the
 * peer has closed.
 */
#include "localhost/connection_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace quill::localhost {

namespace {

// Waits for `events` on `fd`; true when they came within `timeout`.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd ready{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&ready, 1, static_cast<int>(timeout.count()));
        if (rc < 0 && errno == EINTR) continue;
        // poll reports POLLHUP and POLLERR unasked; they count as ready so that the next recv or
        // send returns the end or the error itself.
        return rc > 0 && (ready.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// poll takes whole milliseconds: 500 us rounded down would be 0, a check without waiting; rounded
// up it is 1 ms.
std::chrono::milliseconds rounded_up(std::chrono::microseconds timeout) {
    return std::chrono::ceil<std::chrono::milliseconds>(timeout);
}

void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    // Stays empty for any other address family, and port then keeps the caller's value.
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(Fd connection, std::string received, std::chrono::microseconds read_timeout,
                                   std::chrono::microseconds write_timeout)
    : connection_(std::move(connection)),
      received_(std::move(received)),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout) {}

ConnectionStream::~ConnectionStream() {
    if (connection_) ::shutdown(connection_.get(), SHUT_RDWR);
}

bool ConnectionStream::has_input_now() const {
    // The buffer comes first because poll sees only bytes still in the kernel; a request already
    // in received_ would look like silence.
    return consumed_ < received_.size() || wait_for(connection_.get(), POLLIN, std::chrono::milliseconds(0));
}

bool ConnectionStream::wait_for_input(std::chrono::milliseconds timeout) const {
    return consumed_ < received_.size() || wait_for(connection_.get(), POLLIN, timeout);
}

bool ConnectionStream::is_readable() const { return wait_for_input(rounded_up(read_timeout_)); }

bool ConnectionStream::is_writable() const {
    return wait_for(connection_.get(), POLLOUT, rounded_up(write_timeout_));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (consumed_ == received_.size()) {
        if (!is_readable()) return -1;
        // Asking for 1 byte still fetches up to 4096: if 300 arrive, the next 299 one-byte reads
        // need no system call.
        received_.resize(std::max<std::size_t>(size, 4096));
        consumed_ = 0;
        ssize_t n;
        do {
            n = ::recv(connection_.get(), received_.data(), received_.size(), 0);
        } while (n < 0 && errno == EINTR);
        // Cutting the buffer to what arrived keeps its filler bytes from being read as input;
        // after an end or error it is empty.
        received_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n <= 0) return n;
    }
    const std::size_t n = std::min(size, received_.size() - consumed_);
    std::memcpy(ptr, received_.data() + consumed_, n);
    consumed_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    for (;;) {
        // With MSG_NOSIGNAL, sending to a closed peer fails with EPIPE instead of raising SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(connection_.get(), ptr, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(connection_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_of(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(connection_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_of(address, ip, port);
    }
}

}  // namespace quill::localhost
