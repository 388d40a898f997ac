// Which client addresses count as loopback.
#include <gtest/gtest.h>

#include <string>

#include "localhost/peer_address.h"

namespace quill::localhost {
namespace {

TEST(LocalhostPeerAddress, OnlyLoopbackAddressesPass) {
    struct Case {
        std::string address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.9.9.9", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        // How a dual-stack socket shows an IPv4 loopback client: the same peer.
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", false},
        {"10.0.0.1", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::2", false},
        {"::127.0.0.1", false},  // IPv4-compatible form, deprecated and not loopback
        {"fe80::1", false},
        {"localhost", false},
        {"", false},
        {"127.0.0.1 ", false},
        {"127.1", false},
        {"garbage", false},
        {std::string("127.0.0.1\0x", 11), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback_address(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace quill::localhost
