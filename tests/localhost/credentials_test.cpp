// Start-up credentials: the access token, the token comparison and the port choice.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

#include "localhost/access_token.h"
#include "localhost/port_choice.h"

namespace quill::localhost {
namespace {

TEST(LocalhostToken, IsThirtyTwoCharactersOfTheAlphabetAndNewEachTime) {
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 2000; ++i) {
        auto token = make_access_token();
        ASSERT_TRUE(token.has_value()) << token.error().message;
        ASSERT_TRUE(is_well_formed_access_token(*token)) << *token;
        seen.insert(*token);
        characters.insert(token->begin(), token->end());
    }
    EXPECT_EQ(seen.size(), 2000u);
    // 64,000 draws: a character the generator can never produce would show here
    // (each is expected about a thousand times).
    EXPECT_EQ(characters.size(), kAccessTokenAlphabet.size());
}

TEST(LocalhostToken, WellFormednessAndComparison) {
    const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
    EXPECT_TRUE(is_well_formed_access_token(token));
    EXPECT_FALSE(is_well_formed_access_token(token.substr(1)));
    EXPECT_FALSE(is_well_formed_access_token(token + "g"));
    EXPECT_FALSE(is_well_formed_access_token("ABCDEFGHIJKLMNOPQRSTUVWXYZabcde-"));
    EXPECT_FALSE(is_well_formed_access_token(""));

    EXPECT_TRUE(access_token_matches(token, token));
    EXPECT_FALSE(access_token_matches(token, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdeF"));  // last byte
    EXPECT_FALSE(access_token_matches(token, "aBCDEFGHIJKLMNOPQRSTUVWXYZabcdef"));  // first byte
    EXPECT_FALSE(access_token_matches(token, token.substr(0, 31)));
    EXPECT_FALSE(access_token_matches(token, token + "x"));
    EXPECT_FALSE(access_token_matches(token, ""));
}

// A socket of `type` bound to the IPv4 unspecified address at `port` (0: any),
// listening when it is TCP. Closed when the test ends.
class BoundSocket {
public:
    BoundSocket(int type, std::uint16_t port) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 (type != SOCK_STREAM || ::listen(fd_, 1) == 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

TEST(LocalhostPortChoice, ChoosesAPortThatIsFreeForTcpAndUdp) {
    for (int i = 0; i < 5; ++i) {
        const auto port = choose_port();
        ASSERT_TRUE(port.has_value());
        EXPECT_NE(*port, 0);
        EXPECT_TRUE(BoundSocket(SOCK_STREAM, *port).bound()) << *port;
        EXPECT_TRUE(BoundSocket(SOCK_DGRAM, *port).bound()) << *port;
    }
}

TEST(LocalhostPortChoice, APortTakenByTcpOrUdpIsNotFree) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        BoundSocket taken(type, 0);
        ASSERT_TRUE(taken.bound());
        EXPECT_FALSE(is_port_free(taken.port())) << "type " << type << " port " << taken.port();
    }
    // A free port is recognised as such.
    const auto port = choose_port();
    ASSERT_TRUE(port.has_value());
    EXPECT_TRUE(is_port_free(*port));
}

}  // namespace
}  // namespace quill::localhost
