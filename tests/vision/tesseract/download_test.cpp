// Trained-data download against a mirror on 127.0.0.1: the file lands complete
// (directories created, engine usable) or not at all.
#include <filesystem>
#include <fstream>
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_http.h"
#include "ocr_fixture.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// These tests run the trained-data download against a local HTTP mirror that each test starts with
// its own routes, so the server's answer is under the test's control. A test calls the download
// directly or through engine creation, then checks the returned status, the message and what is on
// disk. The rule they hold is that the target path gets the full body or is left as it was. The
// path constant joins the mirror's prefix and the file name, so it is both the route to register
// and the request path to expect.
const std::string kFilePath = std::string(test::kMirrorPath) + "eng.traineddata";

using test::read_file;

// Read once, on first use, and kept for the whole run, so route handlers and assertions share the
// same bytes through a reference that stays valid.
const std::string& real_traineddata() {
    static const std::string bytes = read_file(test::tessdata_dir() / "eng.traineddata");
    return bytes;
}

// Every entry below `root` (files and folders), for "nothing left behind" checks.
std::vector<std::string> entries_below(const std::filesystem::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        entries.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Directory iteration order is unspecified, while ElementsAre compares position by position,
    // so the names are sorted first.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(DownloadTraineddataTest, MissingFileIsFetchedIntoNewDirectoriesAndUsable) {
    // Stops early if the local trained data could not be read, since the mirror would otherwise
    // serve a useless body and the later failures would mislead.
    ASSERT_GT(real_traineddata().size(), 1000u);
    test::LocalMirror mirror([](httplib::Server& server) {
        server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
            response.set_content(real_traineddata(), "application/octet-stream");
        });
    });
    test::TempDir dir;
    // None of these three nested folders exists yet, so the download has to create them all.
    const auto data_path = dir.path() / "a" / "b" / "tessdata";

    ::testing::internal::CaptureStdout();
    auto engine = init_tesseract_engine(data_path.string(), "eng", mirror.base());
    // The capture ends before the first assertion: a failing ASSERT returns from the test at once
    // and would leave stdout redirected.
    const std::string out = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(engine) << engine.error().message;
    // Exactly one request is expected, so a retry or a probe request beforehand would fail here.
    EXPECT_THAT(mirror.requested_paths(), ElementsAre(kFilePath));
    EXPECT_THAT(out, HasSubstr("[tesseract] could not find traineddata at " + (data_path / "eng.traineddata").string() +
                               "\n[tesseract] downloading traineddata...\n[tesseract] traineddata downloaded!\n"));
    EXPECT_EQ(read_file(data_path / "eng.traineddata"), real_traineddata());
    EXPECT_THAT(entries_below(data_path), ElementsAre("eng.traineddata"));  // no temporary left

    // Reading real text shows that the fetched file works in the engine, which matching bytes and
    // a successful return do not show by themselves.
    auto text = (*engine)->recognise(*prepare_for_ocr(test::hud_frame(), test::headshot_crop(), test::kWhiteText));
    ASSERT_TRUE(text);
    EXPECT_EQ(test::trimmed(text->text), "HEADSHOT");
}

TEST(DownloadTraineddataTest, RedirectIsFollowed) {
    // The first route only points to a second path on the same server, so the body can arrive only
    // if the client follows the redirect. The body is plain text, which shows that the download
    // itself does not require valid trained data.
    test::LocalMirror mirror([](httplib::Server& server) {
        server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/media/eng.traineddata");
        });
        server.Get("/media/eng.traineddata", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("trained bytes", "application/octet-stream");
        });
    });
    test::TempDir dir;
    ASSERT_TRUE(download_traineddata(dir / "eng.traineddata", mirror.base()));
    EXPECT_EQ(read_file(dir / "eng.traineddata"), "trained bytes");
}

TEST(DownloadTraineddataTest, FailedTransfersLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(httplib::Server&)> routes;
        const char* cause;
    };
    // Each case pairs a server behaviour with the text its error must contain. The first registers
    // no route, so the server answers 404 by itself.
    const Case cases[] = {
        {"not found", [](httplib::Server&) {}, "HTTP status 404"},
        {"server error",
         [](httplib::Server& server) {
             server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
                 response.status = 500;
                 response.set_content("oops", "text/plain");
             });
         },
         "HTTP status 500"},
        {"empty body",
         [](httplib::Server& server) {
             // The status here is a success, so the empty body alone must make the download fail.
             server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
                 response.set_content("", "application/octet-stream");
             });
         },
         "empty response"},
        {"closed mid-body",
         [](httplib::Server& server) {
             server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
                 // Announces 1 MB, sends 64 KB, then drops the connection.
                 response.set_content_provider(
                     1 << 20, "application/octet-stream",
                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                         // The provider is called again with the offset reached so far. The first
                         // call sends 65,536 of the 1,048,576 announced bytes; the second sees
                         // offset 65,536 and returns false, which ends the transfer 983,040 bytes
                         // short.
                         if (offset > 0) return false;
                         const std::string chunk(64 * 1024, 'x');
                         sink.write(chunk.data(), chunk.size());
                         return true;
                     });
             });
         },
         "could not download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalMirror mirror(c.routes);
        test::TempDir dir;
        const auto file = dir.path() / "tessdata" / "eng.traineddata";
        const auto status = download_traineddata(file, mirror.base());
        ASSERT_FALSE(status);
        // The message must name the full address as well as the cause, so a user can tell which
        // download failed.
        EXPECT_THAT(status.error().message, HasSubstr(mirror.base() + "eng.traineddata"));
        EXPECT_THAT(status.error().message, HasSubstr(c.cause));
        EXPECT_FALSE(std::filesystem::exists(file));
        // A failed download may or may not have created the folder, and both are accepted. The
        // check is needed because iterating a missing directory throws; if the folder exists, it
        // must hold no partial or temporary file.
        if (std::filesystem::exists(file.parent_path())) {
            EXPECT_THAT(entries_below(file.parent_path()), ElementsAre());
        }
    }
}

TEST(DownloadTraineddataTest, ExistingFileIsReplacedOnlyByACompleteDownload) {
    test::TempDir dir;
    const auto file = dir / "eng.traineddata";
    { std::ofstream(file) << "old"; }
    {
        // With no routes this mirror answers 404, so the old content has to survive the failed
        // attempt.
        test::LocalMirror failing([](httplib::Server&) {});
        ASSERT_FALSE(download_traineddata(file, failing.base()));
        EXPECT_EQ(read_file(file), "old");
    }
    test::LocalMirror working([](httplib::Server& server) {
        server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
            response.set_content("new", "application/octet-stream");
        });
    });
    ASSERT_TRUE(download_traineddata(file, working.base()));
    // Old and new content are both three bytes long, so only comparing the content shows the
    // replacement.
    EXPECT_EQ(read_file(file), "new");
}

TEST(DownloadTraineddataTest, UnreachableMirrorOrBadAddressIsAClearError) {
    test::TempDir dir;
    const std::string closed = test::mirror_base(test::closed_local_port());
    const auto unreachable = download_traineddata(dir / "eng.traineddata", closed);
    ASSERT_FALSE(unreachable);
    // The match stops after the colon, leaving the wording of the connection error open.
    EXPECT_THAT(unreachable.error().message, HasSubstr("could not download " + closed + "eng.traineddata: "));

    // The scheme is refused with its own message, distinct from a connection failure.
    const auto bad = download_traineddata(dir / "eng.traineddata", "ftp://example.invalid/");
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().message, HasSubstr("unsupported"));

    // An empty path has no file name to download to, and this must come back as an error result.
    const auto no_name = download_traineddata(std::filesystem::path(), closed);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().message, "called unwrap() on None");
    // Checked last, so it covers the failed attempts above that were aimed at this folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quill
