// The self-updater against a real HTTP server on loopback, with updates signed
// by Debian's minisign tool (both its prehashed default and the legacy form).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <httplib.h>

#include "shell/atomic_file.h"
#include "shell/minisign.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "shell/updater.h"

namespace quill::shell {
namespace {

// Runs the updater end to end: a fresh minisign key signs a file, a loopback server hands out the
// manifest and the download, and the tests then read the installed executable back from disk. The
// fixture ties these together in one temporary folder, with "quilldrake" as the installed program
// and "new" as its replacement. A test signs first, because the manifest carries the signature
// text, then serves both bodies and only then calls check() or install(). The bodies are shared
// between the test and the server's threads under a mutex. An unreadable file reads as a marker
// text, so it shows up as a mismatch in a comparison.
std::string read(const std::filesystem::path& path) { return read_whole_file(path).value_or("<unreadable>"); }

// A minisign key pair made by the real tool, and signatures of files with it.
struct SigningKey {
    test::TempDir dir;
    std::string public_key_setting;  // base64 of the key file, as deployed

    SigningKey() {
        // -W makes a key without a password; otherwise minisign would ask for one.
        auto made = test::run_process("minisign", {"-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a constructor.
        EXPECT_EQ(made.exit_code, 0) << made.err;
        // -w0 turns off line wrapping, so the setting is one line.
        auto encoded = test::run_process("base64", {"-w0", (dir / "key.pub").string()});
        public_key_setting = encoded.out;
    }

    std::string sign(const std::filesystem::path& file, bool legacy = false) const {
        // The signature is written beside the signed file, so signing adds a .minisig entry to
        // that folder, and signing the same file again replaces it.
        std::vector<std::string> args{"-S", "-s", (dir / "key.sec").string(), "-m", file.string(), "-x", file.string() + ".minisig"};
        // Inserts -l directly after -S, which selects the legacy form that signs the file itself
        // rather than its hash.
        if (legacy) args.insert(args.begin() + 1, "-l");
        auto signed_run = test::run_process("minisign", args);
        EXPECT_EQ(signed_run.exit_code, 0) << signed_run.err;
        // Returns the text, not the path, so an earlier signature stays usable after the file is
        // signed again with another key.
        return read(file.string() + ".minisig");
    }
};

class UpdateServer {
public:
    UpdateServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Requests are handled on the server's own threads while the test may be calling
            // serve().
            std::lock_guard lock(mutex_);
            const auto found = bodies_.find(request.path);
            if (found == bodies_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        // Binding comes before the thread starts, so the port the system picked is known to url()
        // as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the listener at most 500 times 10 ms, about 5 s, rather than hanging the test.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~UpdateServer() {
        // stop() has to come first: it ends listen_after_bind(), without which join() would wait
        // forever. Destroying a thread that is still joinable would end the process.
        server_.stop();
        thread_.join();
    }
    // Later calls for the same path replace the body.
    void serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    int port_ = 0;
    std::thread thread_;
};

struct Reports {
    std::vector<std::pair<std::string, std::string>> seen;
    UpdateStatusCallback callback() {
        // The callback holds a pointer to this object, so the Reports must outlive the install()
        // call that uses it.
        return [this](const std::string& status, const std::string& error) { seen.emplace_back(status, error); };
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "quilldrake") << "old executable";
        ::chmod((dir / "quilldrake").c_str(), 0755);
        // 100,015 bytes in all, so a download cut short would differ from the file on comparison.
        std::ofstream(dir / "new") << "new executable " << std::string(100000, 'x');
    }
    // The download address travels inside the manifest, so the updater is given just the
    // manifest's address.
    std::string manifest(const std::string& version, const std::string& signature) const {
        return nlohmann::json{{"version", version}, {"notes", "Faster"}, {"date", "2027-01-02"},
                              {"url", server.url("/download/quilldrake")}, {"signature", signature}}
            .dump();
    }
    Updater updater(const std::string& public_key) {
        // 0.13.2 is the running version that every offered version is measured against.
        return Updater(server.url("/download/latest.json"), public_key, "0.13.2", dir / "quilldrake");
    }

    test::TempDir dir;
    SigningKey key;
    UpdateServer server;
};

TEST_F(UpdaterTest, InstallsASignedNewerVersionInBothSignatureForms) {
    for (bool legacy : {false, true}) {
        // The first round has replaced the executable, so the old content is put back. Truncating
        // keeps the file's mode, so the second round starts with whatever mode the first install
        // left.
        std::ofstream(dir / "quilldrake", std::ios::trunc) << "old executable";
        const std::string signature = key.sign(dir / "new", legacy);
        server.serve("/download/latest.json", manifest("0.14.0", signature));
        server.serve("/download/quilldrake", read(dir / "new"));
        auto up = updater(key.public_key_setting);

        auto offer = up.check();
        // Two layers: the outer result tells whether the check worked, the inner optional whether
        // there is an update.
        ASSERT_TRUE(offer) << offer.error().message;
        ASSERT_TRUE(offer->has_value());
        EXPECT_EQ((*offer)->manifest()["version"], "0.14.0");
        // The server's "notes" field comes back under the name "body".
        EXPECT_EQ((*offer)->manifest()["body"], "Faster");

        Reports reports;
        auto installed = up.install(reports.callback());
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_EQ(reports.seen, (std::vector<std::pair<std::string, std::string>>{{"PENDING", ""}, {"DONE", ""}}));
        EXPECT_EQ(read(dir / "quilldrake"), read(dir / "new")) << "legacy=" << legacy;
        struct stat info{};
        ASSERT_EQ(::stat((dir / "quilldrake").c_str(), &info), 0);
        // The mask drops the file type bits; the replacement must still be executable, as the old
        // file was.
        EXPECT_EQ(info.st_mode & 0777, 0755u);
    }
}

TEST_F(UpdaterTest, RefusesBadUpdatesAndLeavesTheExecutableUntouched) {
    const std::string good = key.sign(dir / "new");
    SigningKey other_key;
    std::ofstream(dir / "tampered") << "tampered executable";
    std::string wrong_comment = good;
    // The searched text is 18 characters long, so the x lands at the start of the comment's own
    // text. The leading newline keeps the search from matching inside "untrusted comment: " on the
    // first line. The file's signature stays intact, so the refusal must come from the signature
    // over the comment.
    wrong_comment.insert(wrong_comment.find("\ntrusted comment: ") + 18, "x");
    struct Case {
        const char* name;
        std::string body;       // what the server hands out as the executable
        std::string signature;  // what the manifest carries
        std::string key;        // the configured public key
        std::string error;
    };
    const Case cases[] = {
        {"tampered file", read(dir / "tampered"), good, key.public_key_setting, "signature does not match"},
        {"other key", read(dir / "new"), other_key.sign(dir / "new"), key.public_key_setting, "different key"},
        {"edited trusted comment", read(dir / "new"), wrong_comment, key.public_key_setting, "trusted comment"},
        {"not a signature", read(dir / "new"), "hello", key.public_key_setting, "not a minisign signature"},
        {"no key configured", read(dir / "new"), good, "", "update key"},
    };
    // Counted after the test's own files exist, including new.minisig and tampered, so any later
    // difference comes from install().
    const auto files_before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    for (const auto& c : cases) {
        // 1.0.0 is newer than 0.13.2, so the version cannot be the reason for the refusal.
        server.serve("/download/latest.json", manifest("1.0.0", c.signature));
        server.serve("/download/quilldrake", c.body);
        Reports reports;
        // install() is called without check() on a fresh Updater, so it has to fetch the manifest
        // itself.
        auto installed = updater(c.key).install(reports.callback());
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().message.find(c.error), std::string::npos) << c.name << ": " << installed.error().message;
        // Fatal, because back() below needs a non-empty list.
        ASSERT_EQ(reports.seen.size(), 2u) << c.name;
        EXPECT_EQ(reports.seen.back().first, "ERROR");
        EXPECT_EQ(reports.seen.back().second, installed.error().message);
        EXPECT_EQ(read(dir / "quilldrake"), "old executable") << c.name;
        // Nothing half-written is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), files_before) << c.name;
    }
}

TEST_F(UpdaterTest, NoEndpointOrNoNewerVersionMeansUpToDate) {
    // With no endpoint set, the check succeeds with no offer instead of failing.
    Updater unconfigured("", "", "0.13.2", dir / "quilldrake");
    auto none = unconfigured.check();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    // Equal, older by patch and older by minor version. As plain text "0.9.99" would sort after
    // "0.13.2", so the parts must be compared as numbers.
    for (const char* version : {"0.13.2", "0.13.1", "0.9.99"}) {
        server.serve("/download/latest.json", manifest(version, key.sign(dir / "new")));
        auto offer = updater(key.public_key_setting).check();
        ASSERT_TRUE(offer) << version;
        EXPECT_FALSE(offer->has_value()) << version;
    }
    EXPECT_TRUE(is_newer_version("0.13.10", "0.13.2"));
    EXPECT_TRUE(is_newer_version("1.0", "0.13.2"));
    EXPECT_FALSE(is_newer_version("0.13.2", "0.13.2.0"));
}

TEST_F(UpdaterTest, AnUnreachableOrBrokenEndpointIsAnErrorNamingIt) {
    server.serve("/download/latest.json", "<html>not json</html>");
    auto broken = updater(key.public_key_setting).check();
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message.find("is not a JSON object"), std::string::npos);

    // Nothing is served at this path, so the server's handler answers 404.
    Updater missing(server.url("/nothing.json"), key.public_key_setting, "0.13.2", dir / "quilldrake");
    auto not_found = missing.check();
    ASSERT_FALSE(not_found);
    EXPECT_NE(not_found.error().message.find("HTTP status 404"), std::string::npos) << not_found.error().message;
}

TEST(MinisignKey, ReadsTheKeyFileTheSettingAndRejectsOthers) {
    SigningKey key;
    // The setting is the base64 of the whole key file, while the parser below takes the file's
    // text directly; both must give the same key.
    auto from_setting = parse_minisign_public_key_setting(key.public_key_setting);
    ASSERT_TRUE(from_setting) << from_setting.error().message;
    auto from_file = parse_minisign_public_key(read(key.dir / "key.pub"));
    ASSERT_TRUE(from_file);
    EXPECT_EQ(from_setting->key, from_file->key);
    // The last entry has nothing but base64 characters, so it must be refused for its content.
    for (const char* bad : {"", "not base64!", "aGVsbG8="}) {
        EXPECT_FALSE(parse_minisign_public_key_setting(bad)) << bad;
    }
}

}  // namespace
}  // namespace quill::shell
