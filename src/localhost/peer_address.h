// Whether a client's numeric address is on the loopback interface.
#pragma once

#include <string_view>

namespace quill::localhost {

// True for IPv4 127.0.0.0/8, IPv6 ::1 and IPv4-mapped IPv6 loopback
// (::ffff:127.x.y.z, how a dual-stack socket shows an IPv4 loopback client).
// Anything that does not parse as a numeric address is not loopback. Pure.
bool is_loopback_address(std::string_view address);

}  // namespace quill::localhost
