// The request handler called directly: every check of the table in its order,
// the served bytes and headers, the 500 cases, and file handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "localhost/serve_media.h"

namespace quill::localhost {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Calls serve_media directly, with no socket or server process in between. The fixture builds a
// request that passes the checks, a case spoils one or more parts of it, and the returned
// MediaResponse is compared field by field. A served request carries a region, which read_region
// turns into bytes. The other outcomes carry none and explain themselves in log_line, or in
// error_line for a 500. Many refused requests break several rules at once, so the table pins the
// order of the checks as well as their results.
const std::string kToken = "Zq3xT8mN1pL6vR0sW4yB7cD2eF5gH9jK";
const std::string kTextPlain = "text/plain; charset=utf-8";

class ServeMediaTest : public ::testing::Test {
protected:
    // The defaults give a request that is served if the file exists and its type is supported:
    // GET, a loopback peer, the right token and an open range. A nullopt range leaves the header
    // out, while an empty string sends a Range header with an empty value; these are different
    // inputs to the handler.
    MediaRequest get(const std::string& name, std::optional<std::string> range = "bytes=0-",
                     const std::string& query = "access_token=" + kToken) const {
        MediaRequest request;
        request.method = "GET";
        // The question mark is added even for an empty query, so the "no query" case sends a
        // target that ends in "?".
        request.target = files.url_path(name) + "?" + query;
        request.peer_address = "127.0.0.1";
        if (range) request.headers.emplace_back("Range", *range);
        return request;
    }

    test::MediaFixture files;
};

struct RefusalCase {
    // Expected outcome of one refusal. With plain_text_header set, Content-Type is the one header
    // allowed; without it the header list must be empty. The log_line is written here without its
    // final newline.
    std::string what;
    MediaRequest request;
    int status;
    bool plain_text_header;
    std::string log_line;
};

TEST_F(ServeMediaTest, RefusesInTheTableOrderWithStatusHeaderAndLogLine) {
    // Takes the request by value and returns the altered copy, so each table row can be built in
    // one expression from a fresh get().
    auto with = [&](MediaRequest r, auto&& change) {
        change(r);
        return r;
    };
    const std::string missing = files.path("missing.mp4").string();
    const RefusalCase cases[] = {
        {"HEAD", with(get("clip.mp4"), [](MediaRequest& r) { r.method = "HEAD"; }), 405, true,
         "[localhost] blocked request with non-GET method"},
        {"POST without token from afar",
         with(get("clip.mp4", std::nullopt, ""), [](MediaRequest& r) { r.method = "POST"; r.peer_address = "10.0.0.1"; }),
         405, true, "[localhost] blocked request with non-GET method"},
        {"lower-case get", with(get("clip.mp4"), [](MediaRequest& r) { r.method = "get"; }), 405, true,
         "[localhost] blocked request with non-GET method"},
        {"no query", get("clip.mp4", "bytes=0-", ""), 400, false, "[localhost] Blocked request with missing access_token"},
        {"other parameter only, from afar",
         with(get("clip.mp4", "bytes=0-", "token=" + kToken), [](MediaRequest& r) { r.peer_address = "10.0.0.1"; }), 400,
         false, "[localhost] Blocked request with missing access_token"},
        {"wrong token", get("clip.mp4", "bytes=0-", "access_token=" + std::string(32, 'A')), 403, true,
         "[localhost] Blocked request with incorrect access_token"},
        {"empty token", get("clip.mp4", "bytes=0-", "access_token="), 403, true,
         "[localhost] Blocked request with incorrect access_token"},
        {"right token second", get("clip.mp4", "bytes=0-", "access_token=x&access_token=" + kToken), 403, true,
         "[localhost] Blocked request with incorrect access_token"},
        {"wrong token from afar",
         with(get("clip.mp4", "bytes=0-", "access_token=nope"), [](MediaRequest& r) { r.peer_address = "10.0.0.1"; }),
         403, true, "[localhost] Blocked request with incorrect access_token"},
        {"right token from afar", with(get("missing.txt", std::nullopt), [](MediaRequest& r) { r.peer_address = "192.168.1.20"; }),
         403, true, "[localhost] Blocked request from unknown remote_addr"},
        {"unparsable peer", with(get("clip.mp4"), [](MediaRequest& r) { r.peer_address = ""; }), 403, true,
         "[localhost] Blocked request from unknown remote_addr"},
        {"upper-case extension", get("video.MP4"), 403, true,
         "[localhost] Blocked request with unsupported extension MP4"},
        {"unsupported extension, no range, missing file", get("missing.txt", std::nullopt), 403, true,
         "[localhost] Blocked request with unsupported extension txt"},
        {"no range header, missing file", get("missing.mp4", std::nullopt), 404, false,
         "[localhost] Blocked request with invalid path " + missing},
        {"missing file with a range", get("missing.mp4", "bytes=0-"), 404, false,
         "[localhost] Blocked request with invalid path " + missing},
        {"missing file with an empty range", get("missing.mp4", ""), 404, false,
         "[localhost] Blocked request with invalid path " + missing},
        {"empty range value", get("clip.mp4", ""), 403, true, "[localhost] Blocked request with missing range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaResponse response = serve_media(c.request, kToken);
        EXPECT_EQ(response.status, c.status);
        // The whole list is compared, so a stray extra header fails too. In this table the 400 and
        // 404 answers have no headers at all.
        const Headers expected = c.plain_text_header ? Headers{{"Content-Type", kTextPlain}} : Headers{};
        EXPECT_EQ(response.headers, expected);
        EXPECT_EQ(response.body, "");
        EXPECT_FALSE(response.region.has_value());
        // The handler ends the line itself, so whoever writes it out must not add another newline.
        EXPECT_EQ(response.log_line, c.log_line + "\n");
        EXPECT_FALSE(response.error_line.has_value());
    }
}

TEST_F(ServeMediaTest, ServesTheFirstRangeWithHeadersInOrder) {
    struct Case {
        std::string name, range;
        std::uint64_t start, length, size;
        std::string content_type;
    };
    const std::uint64_t big = test::MediaFixture::kBigSize;
    // Expected start and length after the range is fitted to the file. An open range on big.mp4
    // stops after 33554432 bytes (32 MiB), and the client asks again from there. On a file of 1000
    // bytes, "bytes=990-5000" is cut to 990-999, 10 bytes, and "bytes=-5000" becomes the whole
    // file. In "5000-,7-8,0-1" the first range starts past the end and is passed over, 7-8 is
    // served and 0-1 is ignored.
    const Case cases[] = {
        {"big.mp4", "bytes=0-", 0, 33554432, big, "video/mp4"},
        {"big.mp4", "bytes=33554432-", 33554432, 33554432, big, "video/mp4"},
        {"big.mp4", "bytes=-3", big - 3, 3, big, "video/mp4"},
        {"clip.mp4", "bytes=100-199", 100, 100, 1000, "video/mp4"},
        {"clip.mp4", "bytes=-500", 500, 500, 1000, "video/mp4"},
        {"clip.mp4", "bytes=-5000", 0, 1000, 1000, "video/mp4"},
        {"clip.mp4", "bytes=990-5000", 990, 10, 1000, "video/mp4"},
        {"clip.mp4", "bytes=5000-,7-8,0-1", 7, 2, 1000, "video/mp4"},
        {"a b.mp4", "bytes=0-9", 0, 10, 1000, "video/mp4"},
        {"clip.webm", "bytes=1-1", 1, 1, 1000, "video/webm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.range);
        const MediaResponse response = serve_media(get(c.name, c.range), kToken);
        ASSERT_EQ(response.status, 206) << response.error_line.value_or("");
        // Order matters, because the lists are compared as vectors. The last byte in Content-Range
        // is inclusive: start 100 and length 100 give "bytes 100-199/1000".
        const Headers expected = {
            {"Content-Type", c.content_type},
            {"Connection", "Keep-Alive"},
            {"Accept-Ranges", "bytes"},
            {"Access-Control-Allow-Origin", "*"},
            {"Content-Range", "bytes " + std::to_string(c.start) + "-" + std::to_string(c.start + c.length - 1) + "/" +
                                  std::to_string(c.size)},
        };
        EXPECT_EQ(response.headers, expected);
        // The response holds no file bytes itself; they are read from the region afterwards.
        EXPECT_EQ(response.body, "");
        ASSERT_TRUE(response.region.has_value());
        const auto body = read_region(*response.region);
        ASSERT_TRUE(body.has_value()) << body.error().message;
        ASSERT_EQ(body->size(), c.length);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers, which can be
        // 32 MiB each.
        EXPECT_TRUE(*body == files.bytes_of(c.name, c.start, c.length));
        EXPECT_FALSE(response.log_line.has_value());
    }
}

TEST_F(ServeMediaTest, RangeHeaderNameIsCaseInsensitiveAndTheFirstOneCounts) {
    MediaRequest request = get("clip.mp4", std::nullopt);
    // The oddly cased header stands before the exact one and asks for other bytes, so the answer
    // shows which was used: 10-19 rather than 0-0.
    request.headers = {{"Accept", "*/*"}, {"rAnGe", "bytes=10-19"}, {"Range", "bytes=0-0"}};
    const MediaResponse response = serve_media(request, kToken);
    ASSERT_EQ(response.status, 206);
    // Relies on Content-Range being the last header of a 206, as the previous test requires.
    EXPECT_EQ(response.headers.back().second, "bytes 10-19/1000");
}

TEST_F(ServeMediaTest, MalformedOrUnservableRequestsAre500WithAPage) {
    struct Case {
        std::string name, range;
    };
    // A range that cannot be parsed is a 500, unlike one that parses but selects nothing, which is
    // a 416. A name without an extension is also a 500, not the 403 given for an unsupported
    // extension. Opening a FIFO for reading normally blocks until a writer appears, so a
    // regression there would hang this test instead of failing it.
    const Case cases[] = {
        {"clip.mp4", "0-99"},               // no "bytes="
        {"clip.mp4", "bytes=x"},
        {"noext", "bytes=0-"},              // no extension
        {"folder.mkv", "bytes=0-"},         // not a regular file
        {"pipe.mp4", "bytes=0-"},           // a FIFO: must not wait for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.range);
        const MediaResponse response = serve_media(get(c.name, c.range), kToken);
        EXPECT_EQ(response.status, 500);
        EXPECT_NE(response.body.find("500"), std::string::npos);
        EXPECT_FALSE(response.region.has_value());
        EXPECT_FALSE(response.log_line.has_value());
        ASSERT_TRUE(response.error_line.has_value());
        // rfind with position 0 can match only at the start, so this is a prefix check.
        EXPECT_EQ(response.error_line->rfind("[localhost] ", 0), 0u);
    }
}

TEST_F(ServeMediaTest, RangesThatSelectNoByteAre416WithTheSize) {
    struct Case {
        std::string name, range, content_range;
    };
    // A reversed range is not passed over like one that starts past the end: "200-100,0-1" is
    // refused although 0-1 could be served. In the empty file, offset 0 is already the end, so
    // "bytes=0-" fails just as "bytes=1000-" does on 1000 bytes.
    const Case cases[] = {
        {"clip.mp4", "bytes=1000-", "bytes */1000"},    // starts at the end
        {"clip.mp4", "bytes=-0", "bytes */1000"},       // an empty suffix
        {"clip.mp4", "bytes=5-1", "bytes */1000"},      // end before start
        {"clip.mp4", "bytes=200-100,0-1", "bytes */1000"},
        {"empty.mp4", "bytes=0-", "bytes */0"},         // nothing to serve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.range);
        const MediaResponse response = serve_media(get(c.name, c.range), kToken);
        EXPECT_EQ(response.status, 416);
        // Content-Range is the only header here, with "*" in place of a range and the size after
        // it, so a client can learn the length and ask again.
        EXPECT_EQ(response.headers, (Headers{{"Content-Range", c.content_range}}));
        EXPECT_FALSE(response.region.has_value());
        EXPECT_FALSE(response.error_line.has_value());
        ASSERT_TRUE(response.log_line.has_value());
        // Only the start of the line is compared; what follows "for " is left open.
        EXPECT_EQ(response.log_line->rfind("[localhost] Unsatisfiable range " + c.range + " for ", 0), 0u);
    }
}

TEST_F(ServeMediaTest, RequestTextCannotSplitALogLine) {
    MediaRequest request = get("x", "bytes=0-");
    // The target is percent-decoded before the path is logged, so %0A and %0D become real line
    // breaks. The log must show each as the four visible characters \x0A or \x0D, leaving the
    // final newline as the only one in the line. One of the two leading slashes is dropped from
    // the path.
    request.target = "//tmp/no%0Asuch%0D%0A[localhost] forged.mp4?access_token=" + kToken;
    const MediaResponse missing = serve_media(request, kToken);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.log_line, "[localhost] Blocked request with invalid path /tmp/no\\x0Asuch\\x0D\\x0A[localhost] forged.mp4\n");

    // The refused extension is echoed into the log as well, so it needs the same escaping. No such
    // file has to exist, because the extension is checked first.
    request.target = "//tmp/a.mp%0A4?access_token=" + kToken;
    EXPECT_EQ(serve_media(request, kToken).log_line, "[localhost] Blocked request with unsupported extension mp\\x0A4\n");
}

// Counts this process's open descriptors.
std::size_t open_descriptors() {
    std::size_t count = 0;
    // Listing the directory takes a descriptor of its own, which is counted too. It adds the same
    // amount to both counts, so their comparison still holds.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(ServeMediaTest, TenThousandRequestsLeaveNoDescriptorOpen) {
    // One request for each way out of the handler. 10000 rounds over 7 requests use each at least
    // 1428 times, so a leak on a single path shows clearly.
    const MediaRequest requests[] = {
        get("clip.mp4", "bytes=0-99"),      // served
        get("clip.mp4", "bytes=200-100"),   // 416 after opening
        get("clip.mp4", "bytes=x"),         // 500 after opening
        get("clip.mp4", ""),                // 403 after opening
        get("folder.mkv", "bytes=0-"),      // 500 on a directory
        get("pipe.mp4", "bytes=0-"),        // 500 on a FIFO
        get("missing.mp4", "bytes=0-"),     // 404
    };
    // Taken after the fixture and the requests exist, so anything they hold open is part of the
    // baseline.
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 10000; ++i) {
        // The response dies at the end of each round, and whatever its region holds must be
        // released with it, even though nobody read the region.
        const MediaResponse response = serve_media(requests[i % std::size(requests)], kToken);
        ASSERT_NE(response.status, 0);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace quill::localhost
