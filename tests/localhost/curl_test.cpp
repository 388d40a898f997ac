// curl against quilldrake-media: every row of the checks table and the edge
// cases over real HTTP, with the server's log lines read from its stdout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "common/platform/fd.h"
#include "localhost/access_token.h"
#include "media_fixture.h"
#include "media_server_process.h"
#include "localhost/port_choice.h"
#include "support/run_process.h"

namespace quill::localhost {
namespace {

using test::curl;
using test::HttpReply;

// Runs one server process for the whole suite, on a free port with a fresh token. The tests talk
// to it over HTTP, building addresses with url() and reading the log through expect_logged(). The
// server outlives each test, so a test must leave it able to answer the next one.
class CurlMediaServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = new test::MediaFixture();
        token_ = new std::string(make_access_token().value());
        const auto port = choose_port();
        ASSERT_TRUE(port.has_value());
        port_ = *port;
        // The token must exist before the process starts, as it is handed over here. Waiting for
        // the port keeps the first test from connecting too early.
        server_ = new test::MediaServerProcess(*token_, {"--port", std::to_string(port_)});
        ASSERT_TRUE(server_->wait_until_accepting(port_)) << server_->err();
    }
    static void TearDownTestSuite() {
        // The server goes before the files and the token it was started with. If set-up stopped
        // early, the pointers not yet set are null and delete ignores them.
        delete server_;
        delete files_;
        delete token_;
    }

    // An empty query drops the "?" as well, which gives the missing-token case an address with no
    // query at all.
    static std::string url(const std::string& name, const std::string& query) {
        return "http://127.0.0.1:" + std::to_string(port_) + files_->url_path(name) + (query.empty() ? "" : "?" + query);
    }
    static std::string url(const std::string& name) { return url(name, "access_token=" + *token_); }

    // Waits for `line` to be the newest line the server has logged.
    static void expect_logged(const std::string& line) {
        EXPECT_TRUE(server_->wait_for_output(line + "\n")) << "log so far:\n" << server_->out();
    }

    // Static because googletest builds a new fixture object for each test, while these are set
    // once in SetUpTestSuite().
    static test::MediaFixture* files_;
    static std::string* token_;
    static std::uint16_t port_;
    static test::MediaServerProcess* server_;
};

test::MediaFixture* CurlMediaServerTest::files_ = nullptr;
std::string* CurlMediaServerTest::token_ = nullptr;
std::uint16_t CurlMediaServerTest::port_ = 0;
test::MediaServerProcess* CurlMediaServerTest::server_ = nullptr;

TEST_F(CurlMediaServerTest, RefusalsCarryTheTableStatusHeadersAndLogLines) {
    struct Case {
        std::string what;
        std::string url;
        std::vector<std::string> curl_args;
        int status;
        bool plain_text_header;
        std::string log_line;
    };
    const std::string range = "Range: bytes=0-";
    // The rows also pin the order of the checks. A wrong token with "Range: pages=1" gives 403,
    // where a malformed range behind the right token gives 500, so the token is judged before the
    // range. The extension check minds case: video.MP4 is refused, while .mp4 names are served.
    const Case cases[] = {
        {"HEAD", url("clip.mp4"), {"-X", "HEAD", "-H", range}, 405, true, "[localhost] blocked request with non-GET method"},
        {"POST", url("clip.mp4"), {"-X", "POST", "-d", "x=1", "-H", range}, 405, true,
         "[localhost] blocked request with non-GET method"},
        {"missing token", url("clip.mp4", ""), {"-H", range}, 400, false,
         "[localhost] Blocked request with missing access_token"},
        {"wrong token", url("clip.mp4", "access_token=" + std::string(32, 'x')), {"-H", range}, 403, true,
         "[localhost] Blocked request with incorrect access_token"},
        {"wrong token with an unparsable Range", url("clip.mp4", "access_token=no"), {"-H", "Range: pages=1"}, 403,
         true, "[localhost] Blocked request with incorrect access_token"},
        {"video.MP4", url("video.MP4"), {"-H", range}, 403, true,
         "[localhost] Blocked request with unsupported extension MP4"},
        {"missing file", url("missing file.mp4"), {"-H", range}, 404, false,
         "[localhost] Blocked request with invalid path " + files_->path("missing file.mp4").string()},
        // The method is checked before httplib's own view of the request: a POST
        // without a body, a PUT with a broken length.
        {"POST without a body", url("clip.mp4"), {"-X", "POST", "-H", range}, 405, true,
         "[localhost] blocked request with non-GET method"},
        {"PUT with a bad Content-Length", url("clip.mp4"), {"-X", "PUT", "-H", "Content-Length: x", "-H", range}, 405,
         true, "[localhost] blocked request with non-GET method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = curl(c.url, c.curl_args);
        EXPECT_EQ(reply.status, c.status) << reply.curl_err;
        const auto content_types = reply.values("Content-Type");
        // The 400 and 404 answers are expected without any Content-Type, the 403 and 405 ones with
        // plain text.
        if (c.plain_text_header) {
            EXPECT_EQ(content_types, std::vector<std::string>{"text/plain; charset=utf-8"});
        } else {
            EXPECT_TRUE(content_types.empty());
        }
        EXPECT_EQ(reply.body, "");
        // The line comes through the server's stdout, separately from the HTTP reply, so it may
        // arrive later and has to be waited for.
        expect_logged(c.log_line);
    }
}

TEST_F(CurlMediaServerTest, ServesRangesWithTheFiveHeadersAndWholeFilesWithout) {
    struct Case {
        std::string name;
        std::vector<std::string> curl_args;
        std::uint64_t start, length, size;
        bool whole;  // no Range header: 200 with the whole file, no Content-Range
    };
    const std::uint64_t big = test::MediaFixture::kBigSize;
    // In the first row an open range on the big file is cut to 32 MiB, 33554432 bytes, although
    // the size after the slash in Content-Range stays that of the whole file. curl's "Range;" form
    // sends the header with an empty value, so the last row expects the same answer as no Range.
    const Case cases[] = {
        {"big.mp4", {"-H", "Range: bytes=0-"}, 0, 33554432, big, false},
        {"clip.mp4", {"-H", "Range: bytes=100-199"}, 100, 100, 1000, false},
        {"clip.mp4", {"-H", "Range: bytes=-500"}, 500, 500, 1000, false},
        {"a b.mp4", {"-H", "Range: bytes=0-"}, 0, 1000, 1000, false},  // %20 in the URL: the name with a space
        // A media loader's first request: no Range at all. The whole file, also
        // past the 32 MiB a range answer is limited to.
        {"big.mp4", {}, 0, big, big, true},
        {"clip.mp4", {}, 0, 1000, 1000, true},
        // httplib drops a header with an empty value while parsing.
        {"clip.mp4", {"-H", "Range;"}, 0, 1000, 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + (c.curl_args.empty() ? std::string("no Range") : c.curl_args[1]));
        const HttpReply reply = curl(url(c.name), c.curl_args);
        ASSERT_EQ(reply.status, c.whole ? 200 : 206) << reply.curl_err;
        // The last byte position is inclusive, hence the - 1: start 100 and length 100 give "bytes
        // 100-199/1000".
        const std::string content_range = "bytes " + std::to_string(c.start) + "-" +
                                          std::to_string(c.start + c.length - 1) + "/" + std::to_string(c.size);
        // httplib writes headers sorted by name; each must be there once, exactly.
        const std::pair<std::string, std::string> expected[] = {
            {"Content-Type", "video/mp4"},
            {"Connection", "Keep-Alive"},
            {"Accept-Ranges", "bytes"},
            {"Access-Control-Allow-Origin", "*"},
            {"Content-Length", std::to_string(c.length)},
        };
        for (const auto& [name, value] : expected) {
            EXPECT_EQ(reply.values(name), std::vector<std::string>{value}) << name;
        }
        EXPECT_EQ(reply.values("Content-Range"),
                  c.whole ? std::vector<std::string>{} : std::vector<std::string>{content_range});
        ASSERT_EQ(reply.body.size(), c.length);
        // EXPECT_TRUE on == keeps a mismatch from printing both bodies, which can be over 32 MiB
        // each.
        EXPECT_TRUE(reply.body == files_->bytes_of(c.name, c.start, c.length));
    }
}

TEST_F(CurlMediaServerTest, MalformedRangesAre500UnsatisfiableOnes416AndTheServerGoesOn) {
    const std::string malformed[] = {"0-99", "bytes=x", "bytes=0-1,garbage"};
    for (const auto& range : malformed) {
        SCOPED_TRACE(range);
        const HttpReply reply = curl(url("clip.mp4"), {"-H", "Range: " + range});
        EXPECT_EQ(reply.status, 500);
        EXPECT_NE(reply.body.find("500"), std::string::npos);
    }
    // Well-formed values that cannot be met. In "bytes=0-1,5-2" the first range alone would fit,
    // but 5-2 ends before it starts and the whole set is refused.
    const std::string unsatisfiable[] = {"bytes=1000-", "bytes=-0", "bytes=5-1", "bytes=200-100", "bytes=5000-",
                                         "bytes=0-1,5-2"};
    for (const auto& range : unsatisfiable) {
        SCOPED_TRACE(range);
        const HttpReply reply = curl(url("clip.mp4"), {"-H", "Range: " + range});
        EXPECT_EQ(reply.status, 416);
        EXPECT_EQ(reply.values("Content-Range"), std::vector<std::string>{"bytes */1000"});
    }
    EXPECT_EQ(curl(url("clip.mp4"), {"-H", "Range: bytes=0-0"}).status, 206);
}

TEST_F(CurlMediaServerTest, KeepsTheConnectionForTheNextRange) {
    // One curl process fetches both addresses, since a connection can only be reused within a
    // process. Each -o takes the body of one address. The --max-time of 20 s runs out before the
    // 30 s limit on the process, so a hang ends with curl's own error.
    const auto outcome = quill::test::run_process(
        "curl", {"-sS", "-v", "--max-time", "20", "-o", "/dev/null", "-o", "/dev/null", "-H", "Range: bytes=0-9",
                 url("clip.mp4"), url("clip.webm")},
        {}, std::chrono::seconds(30));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // -v writes this message to stderr; the check depends on curl's wording.
    EXPECT_NE(outcome.err.find("Re-using existing connection"), std::string::npos) << outcome.err;
}

TEST_F(CurlMediaServerTest, NeverLogsTheToken) {
    // One served and one refused request, as the refusal logs the file path and the token stands
    // right behind that path in the address.
    curl(url("clip.mp4"), {"-H", "Range: bytes=0-0"});
    curl(url("missing.mp4"), {"-H", "Range: bytes=0-0"});
    EXPECT_EQ(server_->out().find(*token_), std::string::npos);
    EXPECT_EQ(server_->err().find(*token_), std::string::npos);
}

TEST_F(CurlMediaServerTest, AnswersOnBothLoopbackAddresses) {
    // The player may resolve "localhost" to either.
    const std::string v6 = "http://[::1]:" + std::to_string(port_) + files_->url_path("clip.mp4") +
                           "?access_token=" + *token_;
    // -g turns off curl's URL globbing, which would otherwise read the brackets of [::1] as a
    // pattern.
    const HttpReply reply = curl(v6, {"-g", "-H", "Range: bytes=0-9"});
    // Skips only if no reply came, curl could not connect and the kernel has no IPv6 interface
    // list. On a host with IPv6 a failed connection remains a test failure.
    if (reply.status == 0 && reply.curl_err.find("Couldn't connect") != std::string::npos &&
        ::access("/proc/net/if_inet6", F_OK) != 0) {
        GTEST_SKIP() << "no IPv6 on this host";
    }
    EXPECT_EQ(reply.status, 206) << reply.curl_err;
    EXPECT_EQ(curl(url("clip.mp4"), {"-H", "Range: bytes=0-9"}).status, 206);
}

TEST_F(CurlMediaServerTest, IdleConnectionsDoNotStarveARequest) {
    // Connections that are opened and never used give up their worker after the
    // short read timeout; a real request still gets an answer well inside curl's
    // limit of 20 s.
    std::vector<Fd> idle;
    for (int i = 0; i < 80; ++i) {
        Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(socket);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Kept in the vector so that all 80 stay open while the real request runs.
        idle.push_back(std::move(socket));
    }
    const HttpReply reply = curl(url("clip.mp4"), {"-H", "Range: bytes=0-9"});
    EXPECT_EQ(reply.status, 206) << reply.curl_err;
}

}  // namespace
}  // namespace quill::localhost
