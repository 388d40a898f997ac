// quilldrake-media as a program: token from the environment only, port option
// and choice, the start line, stopping on signals, a port already taken, a port
// another server holds, refused port values.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "localhost/access_token.h"
#include "media_server_process.h"
#include "localhost/port_choice.h"

namespace quill::localhost {
namespace {

using test::MediaServerProcess;

// The port of `out` when it is exactly the start line "[localhost] Starting
// server on port N\n". (Written out rather than with std::regex, whose inlined
// automaton trips GCC 12's -Wmaybe-uninitialized in the sanitizer build.)
std::optional<std::uint16_t> port_in_start_line(const std::string& out) {
    const std::string prefix = "[localhost] Starting server on port ";
    // `rfind(prefix, 0)` can match at position 0 only, so output before the start line is refused.
    // The `+ 2` asks for at least one digit and the newline, which keeps `std::stoul` below from
    // getting an empty string.
    if (out.rfind(prefix, 0) != 0 || out.size() < prefix.size() + 2 || out.back() != '\n') return std::nullopt;
    // For a line ending in "port 8080\n" the length works out as 4 and `digits` is "8080". A
    // second line in `out` would leave a newline among the digits, and the next check refuses
    // that.
    const std::string digits = out.substr(prefix.size(), out.size() - prefix.size() - 1);
    // At most five characters, all of them digits, means `std::stoul` sees 99999 at the largest
    // and cannot throw.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

TEST(LocalhostTool, RefusesToStartWithoutAWellFormedToken) {
    // Unset and empty are separate cases. The lengths 31 and 33 lie on either side of 32, and the
    // last value has 32 characters but ends in a hyphen.
    const std::optional<std::string> tokens[] = {
        std::nullopt, std::string(""), std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "-",
    };
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.value_or("<unset>"));
        MediaServerProcess tool(token, {"--port", "1"});
        // `wait_for_exit` gives nullopt on a timeout, which also differs from 1, so a server that
        // keeps running fails the test instead of blocking it.
        EXPECT_EQ(tool.wait_for_exit(), 1);
        EXPECT_NE(tool.err().find("QUILLDRAKE_MEDIA_TOKEN"), std::string::npos) << tool.err();
        // The refused token must not be echoed. An unset token has nothing to look for, and
        // `find("")` matches at position 0, so the empty one would fail the check whatever was
        // printed.
        if (token && token->size() > 1) {
            EXPECT_EQ(tool.err().find(*token), std::string::npos);
        }
        // The token has to be refused before the start line is printed.
        EXPECT_EQ(tool.out(), "");
    }
}

TEST(LocalhostTool, StartsOnAChosenPortAndStopsCleanlyOnEitherSignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const std::string token = make_access_token().value();
        // Without `--port` the server picks the port itself, and the test learns it from the start
        // line alone.
        MediaServerProcess tool(token, {});
        // Waits for the newline because output may arrive in pieces, and `port_in_start_line`
        // refuses a line that is not finished.
        ASSERT_TRUE(tool.wait_for_output("\n"));
        const std::string out = tool.out();
        const auto port = port_in_start_line(out);
        ASSERT_TRUE(port.has_value()) << out;
        // The start line comes before listening, so reading a port does not yet mean that
        // connections are accepted.
        EXPECT_TRUE(tool.wait_until_accepting(*port));
        EXPECT_EQ(tool.stop(signal_number), 0) << tool.err();
        // Looked for after the stop, so that messages from serving and shutting down are searched
        // along with the start line.
        EXPECT_EQ(tool.out().find(token), std::string::npos);
        EXPECT_EQ(tool.err().find(token), std::string::npos);
    }
}

TEST(LocalhostTool, APortTakenMeanwhileEndsTheServerWithAnError) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    MediaServerProcess tool(make_access_token().value(), {"--port", port});
    EXPECT_EQ(tool.wait_for_exit(), 1);
    // The line is expected although listening fails: it announces the attempt, not a server that
    // is up. `holder` is closed only after the exit, since closing it earlier would free the port.
    EXPECT_EQ(tool.out(), "[localhost] Starting server on port " + port + "\n");
    EXPECT_NE(tool.err().find("[localhost] "), std::string::npos) << tool.err();
    ::close(holder);
}

TEST(LocalhostTool, ASecondServerOnAPortInUseFailsInsteadOfSharingIt) {
    const std::string token = make_access_token().value();
    const auto port = choose_port();
    ASSERT_TRUE(port.has_value());
    MediaServerProcess first(token, {"--port", std::to_string(*port)});
    // The first server must hold the port before the second starts; otherwise the second could win
    // it and the wrong process would fail.
    ASSERT_TRUE(first.wait_until_accepting(*port)) << first.err();

    MediaServerProcess second(token, {"--port", std::to_string(*port)});
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_NE(second.err().find("[localhost] Could not listen on 127.0.0.1:" + std::to_string(*port) +
                                ": Address already in use"),
              std::string::npos)
        << second.err();
    // Exit code 0 shows that the first server was still running normally after the failed rival.
    EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
}

// Only the IPv6 loopback taken: the server still refuses to share the port
// (told by the error's kind, the address in use), rather than serving IPv4 alone.
TEST(LocalhostTool, APortTakenOnlyOnTheIpv6LoopbackFailsToo) {
    const auto port = choose_port();
    ASSERT_TRUE(port.has_value());
    const int holder = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    int yes = 1;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(*port);
    address.sin6_addr = in6addr_loopback;
    if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(holder);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(::listen(holder, 1), 0);

    MediaServerProcess tool(make_access_token().value(), {"--port", std::to_string(*port)});
    EXPECT_EQ(tool.wait_for_exit(), 1);
    EXPECT_NE(tool.err().find("[localhost] Could not listen on [::1]:" + std::to_string(*port) + ": Address already in use"),
              std::string::npos)
        << tool.err();
    ::close(holder);
}

TEST(LocalhostTool, RefusedPortValuesExitOne) {
    // "0" and "65536" are the nearest values outside 1 to 65535. The empty string is still passed
    // as an argument, so the option is present with an empty value.
    for (const char* value : {"0", "65536", "-1", "http", ""}) {
        SCOPED_TRACE(value);
        // The token is freshly made, so the refusal is about the port, and the error has to name
        // the option.
        MediaServerProcess tool(make_access_token().value(), {"--port", value});
        EXPECT_EQ(tool.wait_for_exit(), 1);
        EXPECT_NE(tool.err().find("--port"), std::string::npos) << tool.err();
    }
}

}  // namespace
}  // namespace quill::localhost
