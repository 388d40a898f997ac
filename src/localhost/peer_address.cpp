/*
 * Parses the text as IPv4, then as IPv6, and judges the binary address.
 */
#include "localhost/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace quill::localhost {

bool is_loopback_address(std::string_view address) {
    const std::string text(address);  // inet_pton wants a terminated string
    if (text.size() != std::strlen(text.c_str())) return false;

    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // Byte 12 holds the embedded IPv4 address's first octet.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace quill::localhost
