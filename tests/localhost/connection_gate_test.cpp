// The gate in front of the media server's workers: request heads read off a
// connection, and quilldrake-media under many slow connections without the token.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/fd.h"
#include "localhost/access_token.h"
#include "localhost/port_choice.h"
#include "localhost/request_head.h"
#include "media_fixture.h"
#include "media_server_process.h"

namespace quill::localhost {
namespace {

TEST(RequestHead, EndsAtTheFirstBlankLineAndNamesMethodAndTarget) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", 28},
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\n\r\n", 28},  // a second request follows
        {"GET /a HTTP/1.1\nHost: x\n\n", 25},
        {"GET /a HTTP/1.1\r\nHost: x\r\n", std::nullopt},
        {"GET /a HTTP/1.1\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(request_head_length(c.bytes), c.length) << c.bytes;

    const auto line = parse_request_line("GET /tmp/a%20b.mp4?access_token=x HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->method, "GET");
    EXPECT_EQ(line->target, "/tmp/a%20b.mp4?access_token=x");
    for (const char* bad : {"GET /a\r\n\r\n", "GET  HTTP/1.1\r\n\r\n", " /a HTTP/1.1\r\n\r\n", "GET /a b HTTP/1.1\r\n\r\n",
                            "GET /a \r\n\r\n", "\r\n\r\n"}) {
        EXPECT_FALSE(parse_request_line(bad)) << bad;
    }
}

// A connection that writes its request head a line at a time and never ends it.
class SlowClient {
public:
    explicit SlowClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (connected_) send_text("GET /tmp/video.mp4 HTTP/1.1\r\n");
    }

    bool connected() const { return connected_; }
    bool closed_by_server() const { return closed_; }
    const std::string& answer() const { return answer_; }

    // Writes one more header line, then reads what the server has sent; notes
    // when the server has closed the connection.
    void trickle() {
        if (closed_) return;
        send_text("X-Slow: 1\r\n");
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                answer_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
            return;
        }
    }

private:
    void send_text(const std::string& text) {
        if (::send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) < 0) closed_ = true;
    }

    Fd socket_;
    bool connected_ = false;
    bool closed_ = false;
    std::string answer_;
};

// More slow connections than the server has workers per address.
constexpr int kSlowClients = 64;

TEST(MediaServerGate, SlowConnectionsWithoutTheTokenNeitherHoldBackATokenedRequestNorStayOpen) {
    test::MediaFixture files;
    const std::string token = make_access_token().value();
    const auto port = choose_port();
    ASSERT_TRUE(port);
    test::MediaServerProcess server(token, {"--port", std::to_string(*port)});
    ASSERT_TRUE(server.wait_until_accepting(*port)) << server.err();

    std::vector<std::unique_ptr<SlowClient>> clients;
    for (int i = 0; i < kSlowClients; ++i) {
        clients.push_back(std::make_unique<SlowClient>(*port));
        ASSERT_TRUE(clients.back()->connected()) << "slow client " << i;
    }
    // One line each every half second, for at most a minute: slow enough to keep
    // a worker waiting, fast enough that no read timeout ends the connection.
    // The order of two events: the tokened answer, and the first slow connection
    // the server closed.
    std::atomic<int> sequence = 0;
    std::atomic<int> first_closed_at = std::numeric_limits<int>::max();
    int answered_at = std::numeric_limits<int>::max();
    std::thread trickler([&] {
        for (int round = 0; round < 120; ++round) {
            int closed = 0;
            for (auto& client : clients) {
                client->trickle();
                closed += client->closed_by_server() ? 1 : 0;
            }
            if (closed > 0 && first_closed_at == std::numeric_limits<int>::max()) first_closed_at = sequence++;
            if (closed == kSlowClients) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    // Let every slow connection reach the server and send a line or two.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + files.url_path("clip.mp4") +
                            "?access_token=" + token;
    const test::HttpReply reply = test::curl(url, {"-H", "Range: bytes=0-99"});
    answered_at = sequence++;
    // The trickler thread writes the flags; read them once it has finished.
    trickler.join();

    EXPECT_EQ(reply.status, 206) << reply.curl_err;
    EXPECT_TRUE(reply.body == files.bytes_of("clip.mp4", 0, 100));
    // Answered while the slow connections were all still within their head time,
    // not after the server had given up on them.
    EXPECT_LT(answered_at, first_closed_at) << "the tokened request was answered only once slow connections were closed";
    // And the server does give up on each of them, with a 408.
    for (int i = 0; i < kSlowClients; ++i) {
        EXPECT_TRUE(clients[i]->closed_by_server()) << "the server never closed slow connection " << i;
        EXPECT_EQ(clients[i]->answer().rfind("HTTP/1.1 408 ", 0), 0u) << i << ": " << clients[i]->answer();
    }
}

}  // namespace
}  // namespace quill::localhost
