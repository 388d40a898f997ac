// quilldrake-media streams a range from the open file while sending it: a client
// that goes away mid-body, and a file that shrinks while it is sent, must each
// leave the server with the file closed and serving on. The server's descriptors
// are read from /proc while real curl clients are connected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "localhost/access_token.h"
#include "media_fixture.h"
#include "media_server_process.h"
#include "localhost/port_choice.h"

namespace quill::localhost {
namespace {

using test::curl;
using test::HttpReply;
using namespace std::chrono_literals;

// How many of `pid`'s descriptors are open on `file`, and how many on anything
// but a socket (connections come and go with the clients' timing).
struct Descriptors {
    std::size_t on_file = 0;
    std::size_t not_sockets = 0;
};

Descriptors descriptors_of(pid_t pid, const std::filesystem::path& file) {
    Descriptors found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code gone;  // the descriptor may close while we look
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (gone) continue;
        if (target == file) ++found.on_file;
        if (target.string().rfind("socket:", 0) != 0) ++found.not_sockets;
    }
    return found;
}

// Polls until `done` holds (true) or `timeout` passes (false).
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class DisconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        token_ = make_access_token().value();
        const auto port = choose_port();
        ASSERT_TRUE(port.has_value());
        port_ = *port;
        server_ = std::make_unique<test::MediaServerProcess>(token_, std::vector<std::string>{"--port", std::to_string(port_)});
        ASSERT_TRUE(server_->wait_until_accepting(port_)) << server_->err();
    }

    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + files_.url_path(name) + "?access_token=" + token_;
    }

    Descriptors server_descriptors(const std::string& name) const {
        return descriptors_of(server_->pid(), files_.path(name));
    }

    test::MediaFixture files_;
    std::string token_;
    std::uint16_t port_ = 0;
    std::unique_ptr<test::MediaServerProcess> server_;
};

TEST_F(DisconnectTest, AClientLeavingMidBodyLeavesNoDescriptorOpen) {
    struct Case {
        std::string what;
        std::vector<std::string> curl_args;
        bool seen_streaming;  // slow enough to see the server holding the file
    };
    const Case cases[] = {
        {"gives up after a second at 1 MB/s", {"--limit-rate", "1M", "--max-time", "1"}, true},
        {"refuses the body once it sees its length", {"--max-filesize", "1000"}, false},
    };
    // Idle means having served: accepting connections starts before the
    // listening thread has made its gate and workers (and their descriptors).
    ASSERT_EQ(curl(url("big.mp4"), {"-H", "Range: bytes=0-3"}).status, 206);
    ASSERT_TRUE(eventually([&] { return server_descriptors("big.mp4").on_file == 0; }, 10s));
    const std::size_t idle_files = server_descriptors("big.mp4").not_sockets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-H", "Range: bytes=0-"};
        args.insert(args.end(), c.curl_args.begin(), c.curl_args.end());
        auto client = std::async(std::launch::async, [&] { return curl(url("big.mp4"), args); });
        if (c.seen_streaming) {
            EXPECT_TRUE(eventually([&] { return server_descriptors("big.mp4").on_file == 1; }, 5s));
        }
        const HttpReply reply = client.get();
        EXPECT_EQ(reply.status, 206);
        EXPECT_LT(reply.body.size(), 33554432u);
        EXPECT_FALSE(reply.curl_err.empty());
        EXPECT_TRUE(eventually([&] { return server_descriptors("big.mp4").on_file == 0; }, 10s));
        EXPECT_TRUE(eventually([&] { return server_descriptors("big.mp4").not_sockets == idle_files; }, 10s))
            << server_descriptors("big.mp4").not_sockets << " descriptors, " << idle_files << " when idle";
    }
    const HttpReply next = curl(url("big.mp4"), {"-H", "Range: bytes=33554428-33554435"});
    EXPECT_EQ(next.status, 206);
    EXPECT_EQ(next.body, "LASTNEXT");
}

TEST_F(DisconnectTest, AFileShrinkingWhileSentCutsTheBodyShortAndIsClosed) {
    const auto shrinking = files_.path("shrinking.mp4");
    std::ofstream(shrinking).flush();
    std::filesystem::resize_file(shrinking, 64 * 1048576);  // sparse

    auto client = std::async(std::launch::async, [&] {
        return curl(url("shrinking.mp4"), {"-H", "Range: bytes=0-", "--limit-rate", "4M"});
    });
    ASSERT_TRUE(eventually([&] { return server_descriptors("shrinking.mp4").on_file == 1; }, 5s));
    std::filesystem::resize_file(shrinking, 1048576);
    const HttpReply reply = client.get();

    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.values("Content-Range"), std::vector<std::string>{"bytes 0-33554431/67108864"});
    EXPECT_LT(reply.body.size(), 33554432u);
    EXPECT_FALSE(reply.curl_err.empty());
    EXPECT_TRUE(eventually([&] { return server_descriptors("shrinking.mp4").on_file == 0; }, 10s));
    EXPECT_TRUE(eventually([&] { return server_->err().find("[localhost] Response cut short") != std::string::npos; }, 5s))
        << server_->err();

    const HttpReply after = curl(url("shrinking.mp4"), {"-H", "Range: bytes=0-"});
    EXPECT_EQ(after.status, 206);
    EXPECT_EQ(after.values("Content-Range"), std::vector<std::string>{"bytes 0-1048575/1048576"});
    EXPECT_EQ(after.body.size(), 1048576u);
}

}  // namespace
}  // namespace quill::localhost
