// A client on another host: curl in a network namespace of the test's own,
// joined to this one by a veth pair on a private /30, against quilldrake-media,
// which listens on the loopback addresses only. Needs root and `ip netns`;
// skipped otherwise.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "localhost/access_token.h"
#include "media_fixture.h"
#include "media_server_process.h"
#include "localhost/port_choice.h"
#include "support/run_process.h"

namespace quill::localhost {
namespace {

using quill::test::run_process;

constexpr const char* kOurAddress = "10.213.7.1";
constexpr const char* kOurCidr = "10.213.7.1/30";
constexpr const char* kTheirCidr = "10.213.7.2/30";

bool ip(const std::vector<std::string>& args, std::string* out = nullptr) {
    const auto outcome = run_process("ip", args, {}, std::chrono::seconds(20));
    if (out) *out = outcome.out + outcome.err;
    return outcome.exit_code == 0;
}

// The namespace and veth pair, removed with the object (deleting the namespace
// takes its end of the pair, and so the pair, with it).
class RemoteHost {
public:
    RemoteHost()
        : namespace_("quill-h2-" + std::to_string(::getpid())),
          our_link_("qh2a" + std::to_string(::getpid() % 100000)),
          their_link_("qh2b" + std::to_string(::getpid() % 100000)) {}

    ~RemoteHost() {
        if (made_namespace_) ip({"netns", "del", namespace_});
        if (made_link_) ip({"link", "del", our_link_});  // usually gone with the namespace
    }

    // Empty when ready; otherwise why the host cannot be made.
    std::string make() {
        std::string output;
        // Our /30 must not be in use on this machine already.
        if (!ip({"-4", "addr", "show", "to", "10.213.7.0/30"}, &output) || !output.empty()) {
            return "10.213.7.0/30 is in use here: " + output;
        }
        if (!ip({"-4", "route", "show", "10.213.7.0/30"}, &output) || !output.empty()) {
            return "a route for 10.213.7.0/30 exists: " + output;
        }
        if (!ip({"netns", "add", namespace_}, &output)) return "ip netns refused: " + output;
        made_namespace_ = true;
        if (!ip({"link", "add", our_link_, "type", "veth", "peer", "name", their_link_}, &output)) {
            return "no veth pair: " + output;
        }
        made_link_ = true;
        const std::vector<std::vector<std::string>> steps = {
            {"link", "set", their_link_, "netns", namespace_},
            {"addr", "add", kOurCidr, "dev", our_link_},
            {"link", "set", our_link_, "up"},
            {"netns", "exec", namespace_, "ip", "addr", "add", kTheirCidr, "dev", their_link_},
            {"netns", "exec", namespace_, "ip", "link", "set", their_link_, "up"},
            {"netns", "exec", namespace_, "ip", "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            if (!ip(step, &output)) return "setting up the veth pair failed: " + output;
        }
        return {};
    }

    // curl run inside the namespace; returns its stdout (headers) and exit code.
    quill::test::ProcessOutcome curl(const std::string& url) const {
        return run_process("ip",
                           {"netns", "exec", namespace_, "curl", "-sS", "--max-time", "10", "--connect-timeout", "5",
                            "-D", "-", "-o", "/dev/null", "-H", "Range: bytes=0-", url},
                           {}, std::chrono::seconds(30));
    }

private:
    std::string namespace_, our_link_, their_link_;
    bool made_namespace_ = false, made_link_ = false;
};

TEST(LocalhostRemotePeer, AClientOnAnotherHostCannotConnect) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    RemoteHost remote;
    if (const std::string why = remote.make(); !why.empty()) GTEST_SKIP() << why;

    test::MediaFixture files;
    const std::string token = make_access_token().value();
    const auto port = choose_port();
    ASSERT_TRUE(port.has_value());
    test::MediaServerProcess server(token, {"--port", std::to_string(*port)});
    ASSERT_TRUE(server.wait_until_accepting(*port)) << server.err();

    // The server is not reachable from another host at all, token or not.
    const std::string base = "http://" + std::string(kOurAddress) + ":" + std::to_string(*port) + files.url_path("clip.mp4");
    const auto right_token = remote.curl(base + "?access_token=" + token);
    EXPECT_EQ(right_token.exit_code, 7) << "curl: could not connect expected; " << right_token.out << right_token.err;
    EXPECT_TRUE(right_token.out.empty()) << right_token.out;
    EXPECT_EQ(server.out().find("Blocked request"), std::string::npos) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace quill::localhost
