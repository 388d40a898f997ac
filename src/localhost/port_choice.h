// Choosing the media server's port at start-up.
//
// A port counts as free when a TCP listener and a UDP socket can each be bound to
// it on the unspecified IPv6 address and on the unspecified IPv4 address (each
// socket is closed again at once). An address family the host does not support
// at all does not count against a port. Thread-safe; the answer can be stale by
// the time the caller binds.
#pragma once

#include <cstdint>
#include <optional>

namespace quill::localhost {

inline constexpr std::uint16_t kRandomPortLow = 15000;
inline constexpr std::uint16_t kRandomPortHigh = 24999;  // inclusive

bool is_port_free(std::uint16_t port);

// Up to ten ports drawn uniformly from 15000..24999; then up to ten ports the
// system assigns to a TCP socket (IPv6 first, IPv4 when that fails) that are also
// free for UDP. Nothing when all attempts fail; the caller then stops with
// "No ports free".
std::optional<std::uint16_t> choose_port();

}  // namespace quill::localhost
