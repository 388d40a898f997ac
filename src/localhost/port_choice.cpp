/*
 * Probes ports by binding short-lived sockets, so nothing stays reserved between a probe and the
 * caller's own bind. Random candidates from the fixed range come first; when they are used up, or
 * the random source fails, the system is asked for a TCP port, which is then tested for UDP.
 * Outcomes keep an unsupported address family apart from a refused bind, so a host with a single
 * family can still find a port.
 */
#include "localhost/port_choice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "localhost/secure_random.h"

namespace quill::localhost {

namespace {

constexpr int kAttempts = 10;

// Only EAFNOSUPPORT from socket() gives family_unsupported; other failures, such as running out of
// descriptors, count as refused.
enum class BindOutcome { bound, refused, family_unsupported };

// The unspecified address of `family` at `port`.
sockaddr_storage any_address(int family, std::uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    return storage;
}

// Binds a socket of `type` (SOCK_STREAM listens as well) and closes it again;
// `bound_port` receives the port actually bound (useful when `port` is 0).
BindOutcome try_bind(int family, int type, std::uint16_t port, std::uint16_t* bound_port = nullptr) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno == EAFNOSUPPORT ? BindOutcome::family_unsupported : BindOutcome::refused;
    }
    if (type == SOCK_STREAM) {
        // As the server itself binds: a port whose old connections linger in
        // TIME_WAIT is still usable.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    socklen_t length = 0;
    sockaddr_storage address = any_address(family, port, length);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (ok && type == SOCK_STREAM) ok = ::listen(fd, 1) == 0;
    if (ok && bound_port) {
        sockaddr_storage actual{};
        socklen_t actual_length = sizeof actual;
        ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actual_length) == 0;
        if (ok) {
            *bound_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
        }
    }
    ::close(fd);
    return ok ? BindOutcome::bound : BindOutcome::refused;
}

bool free_on_both_families(int type, std::uint16_t port) {
    // The IPv6 socket is closed again before the IPv4 one is opened. Held open together, a
    // dual-stack IPv6 socket could itself make the IPv4 bind on the same port fail.
    const BindOutcome v6 = try_bind(AF_INET6, type, port);
    const BindOutcome v4 = try_bind(AF_INET, type, port);
    // One refusal rules the port out. If neither family is supported, nothing was refused but
    // nothing was bound either, and the last test gives false.
    if (v6 == BindOutcome::refused || v4 == BindOutcome::refused) return false;
    return v6 == BindOutcome::bound || v4 == BindOutcome::bound;
}

std::optional<std::uint16_t> system_assigned_tcp_port() {
    std::uint16_t port = 0;
    if (try_bind(AF_INET6, SOCK_STREAM, 0, &port) == BindOutcome::bound) return port;
    if (try_bind(AF_INET, SOCK_STREAM, 0, &port) == BindOutcome::bound) return port;
    return std::nullopt;
}

}  // namespace

bool is_port_free(std::uint16_t port) {
    return free_on_both_families(SOCK_STREAM, port) && free_on_both_families(SOCK_DGRAM, port);
}

std::optional<std::uint16_t> choose_port() {
    // 24999 - 15000 + 1 = 10000, so offsets run from 0 to 9999 and the highest candidate is 24999.
    constexpr std::uint32_t span = kRandomPortHigh - kRandomPortLow + 1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto offset = secure_random_below(span);
        if (!offset) break;
        const auto port = static_cast<std::uint16_t>(kRandomPortLow + *offset);
        if (is_port_free(port)) return port;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto port = system_assigned_tcp_port();
        if (port && free_on_both_families(SOCK_DGRAM, *port)) return port;
    }
    return std::nullopt;
}

}  // namespace quill::localhost
