// quilldrake-media as a program: token from the environment only, port option
// and choice, the start line, stopping on signals, a port already taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "access_token.h"
#include "media_server_process.h"
#include "port_choice.h"

namespace quill::localhost {
namespace {

using test::MediaServerProcess;

TEST(LocalhostTool, RefusesToStartWithoutAWellFormedToken) {
    const std::optional<std::string> tokens[] = {
        std::nullopt, std::string(""), std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "-",
    };
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.value_or("<unset>"));
        MediaServerProcess tool(token, {"--port", "1"});
        EXPECT_EQ(tool.wait_for_exit(), 1);
        EXPECT_NE(tool.err().find("QUILLDRAKE_MEDIA_TOKEN"), std::string::npos) << tool.err();
        if (token && token->size() > 1) {
            EXPECT_EQ(tool.err().find(*token), std::string::npos);
        }
        EXPECT_EQ(tool.out(), "");
    }
}

TEST(LocalhostTool, StartsOnAChosenPortAndStopsCleanlyOnEitherSignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const std::string token = make_access_token().value();
        MediaServerProcess tool(token, {});
        ASSERT_TRUE(tool.wait_for_output("\n"));
        std::smatch match;
        const std::string out = tool.out();
        ASSERT_TRUE(std::regex_match(out, match, std::regex(R"(\[localhost\] Starting server on port (\d+)\n)"))) << out;
        const int port = std::stoi(match[1]);
        EXPECT_TRUE(tool.wait_until_accepting(static_cast<std::uint16_t>(port)));
        EXPECT_EQ(tool.stop(signal_number), 0) << tool.err();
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
    EXPECT_EQ(tool.out(), "[localhost] Starting server on port " + port + "\n");
    EXPECT_NE(tool.err().find("[localhost] "), std::string::npos) << tool.err();
    ::close(holder);
}

}  // namespace
}  // namespace quill::localhost
