// The key-value store's file, and the file commands as the page calls them
// through the bridge.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "shell/atomic_file.h"
#include "shell/command_bridge.h"
#include "shell/file_commands.h"
#include "shell/folder_grants.h"
#include "shell/key_value_store.h"
#include "support/temp_dir.h"

namespace quill::shell {
namespace {

// Drives the key-value store and the file commands against real files in temporary folders. The
// store tests plant or write a store file, open a store on it, and compare its values, its
// set_aside notes and the folder's listing, which files_in sorts because directory iteration has
// no fixed order. The command tests register the file commands with a FolderGrants object, then
// send JSON messages through the bridge with call, which waits for each reply before returning.
// The grant for the temporary folder has to be added before the commands can work there.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeyValueStore, KeepsValuesAcrossReopeningAndWritesOnlyWholeFiles) {
    test::TempDir dir;
    const auto file = dir / "Quilldrake" / "store.json";
    {
        // Neither the Quilldrake folder nor the file exists yet. Opening still gives an empty
        // store, and the folder has to be made by the time a set succeeds.
        KeyValueStore store(file);
        EXPECT_FALSE(store.get("inputs"));
        ASSERT_TRUE(store.set("inputs", "[\n  \"a.mp4\"\n]"));
        ASSERT_TRUE(store.set("clipsFolder", "/home/u/clips"));
        ASSERT_TRUE(store.set("gone", "x"));
        ASSERT_TRUE(store.remove("gone"));
        // Removing a key that was never set counts as success.
        ASSERT_TRUE(store.remove("never there"));
    }
    // The first store was destroyed at the end of the block, so these values can only come from
    // the file.
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.get("inputs"), "[\n  \"a.mp4\"\n]");
    EXPECT_EQ(reopened.get("clipsFolder"), "/home/u/clips");
    EXPECT_FALSE(reopened.get("gone"));
    EXPECT_EQ(files_in(file.parent_path()), std::vector<std::filesystem::path>{"store.json"});  // no temporaries left
}

TEST(KeyValueStore, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
    // Two ways to be unreadable: text cut off inside a string, which doesn't parse, and valid JSON
    // whose top level is an array.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", "{\"inputs\": \"[\\n  \\\"a.mp"},
        {"not an object", "[1, 2]"},
    };
    for (const auto& [name, contents] : cases) {
        test::TempDir dir;
        const auto file = dir / "store.json";
        std::ofstream(file) << contents;
        KeyValueStore store(file);
        EXPECT_FALSE(store.get("inputs")) << name;
        const auto names = files_in(dir.path());
        // One name means the file was renamed, not copied: store.json itself is gone until the
        // next set writes it.
        ASSERT_EQ(names.size(), 1u) << name;
        EXPECT_EQ(names[0].string().rfind("store.json.unreadable-", 0), 0u) << name << ": " << names[0];
        EXPECT_EQ(read_whole_file(dir.path() / names[0]).value(), contents) << name;  // kept byte for byte
        ASSERT_EQ(store.set_aside().size(), 1u) << name;
        EXPECT_NE(store.set_aside()[0].find(names[0].string()), std::string::npos) << store.set_aside()[0];
        ASSERT_TRUE(store.set("k", "v"));
        // The set writes a new store.json beside the one moved away, and a store opened on it
        // finds nothing to set aside.
        EXPECT_EQ(KeyValueStore(file).get("k"), "v") << name;
        EXPECT_TRUE(KeyValueStore(file).set_aside().empty()) << name;
    }
}

// Opens the FIFO at `path` for writing and closes it, which ends a read that
// waits there for a writer (the fault the callers below guard against).
void release_fifo_readers(const std::filesystem::path& path) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
    // reading, where a plain open would wait. If a reader is waiting, the open succeeds and wakes
    // it, and the close then gives it end of file.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
}

TEST(KeyValueStore, AFolderOrFifoAtTheStorePathIsMovedAsideAndTheStoreStartsEmpty) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        test::TempDir dir;
        const auto file = dir / "store.json";
        if (fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(file);
            std::ofstream(file / "inside") << "kept";
        }
        // A plain open of a FIFO for reading blocks until a writer comes, so the store is opened
        // on its own thread and the wait has a limit.
        auto opened = std::async(std::launch::async, [&] { return std::make_unique<KeyValueStore>(file); });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // This must come before FAIL, which returns from the test. The future made by
            // std::async waits in its destructor for the task to end, so a constructor still stuck
            // on the FIFO would hang the test there.
            release_fifo_readers(file);
            FAIL() << "opening the store never returned";
        }
        auto store = opened.get();
        EXPECT_FALSE(store->get("k"));
        const auto names = files_in(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].string().rfind("store.json.unreadable-", 0), 0u) << names[0];
        // Only the folder has contents to compare; the file inside must have moved along with it.
        if (!fifo) {
            EXPECT_EQ(read_whole_file(dir.path() / names[0] / "inside").value(), "kept");
        }
        ASSERT_TRUE(store->set("k", "v"));
        EXPECT_EQ(KeyValueStore(file).get("k"), "v");
    }
}

TEST(KeyValueStore, OnlyTheValuesThatAreNotTextsAreSetAside) {
    test::TempDir dir;
    const auto file = dir / "store.json";
    // Two values are strings and stay usable; the number and the object are the ones to be set
    // aside.
    const std::string contents = R"({"clips": "[]", "inputs": 3, "clipsFolder": "/home/u/clips", "saveMode": {"a": [1]}})";
    std::ofstream(file) << contents;
    KeyValueStore store(file);
    EXPECT_EQ(store.get("clips"), "[]");
    EXPECT_EQ(store.get("clipsFolder"), "/home/u/clips");
    EXPECT_FALSE(store.get("inputs"));
    EXPECT_FALSE(store.get("saveMode"));

    const auto names = files_in(dir.path());
    // store.json is a prefix of the other name and so sorts first, which makes names[1] the file
    // set aside.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(read_whole_file(file).value(), contents);  // untouched until the next change
    const auto aside = dir.path() / names[1];
    EXPECT_EQ(names[1].string().rfind("store.json.unreadable-", 0), 0u) << names[1];
    // Compared as parsed JSON, so spacing and key order in the written file don't matter.
    EXPECT_EQ(nlohmann::json::parse(read_whole_file(aside).value()), nlohmann::json::parse(R"({"inputs": 3, "saveMode": {"a": [1]}})"));

    ASSERT_EQ(store.set_aside().size(), 1u);
    const std::string note = store.set_aside()[0];
    // A single note covers both keys and gives the full path of the file that holds them.
    for (const std::string& part : {std::string("\"inputs\""), std::string("\"saveMode\""), aside.string()}) {
        EXPECT_NE(note.find(part), std::string::npos) << note;
    }

    // A second start in the same second keeps the first copy and makes another.
    KeyValueStore again(file);
    // The original file still holds the bad values, so the second store sets them aside again:
    // store.json and two copies make three.
    EXPECT_EQ(files_in(dir.path()).size(), 3u);
    // A change to one key writes out the other good values too, and drops the two bad ones. That
    // is why reopened still has clipsFolder and nothing to report.
    ASSERT_TRUE(store.set("clips", "[1]"));
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.get("clipsFolder"), "/home/u/clips");
    EXPECT_TRUE(reopened.set_aside().empty());
}

TEST(KeyValueStore, AFailedWriteKeepsTheOldValue) {
    test::TempDir dir;
    // A regular file stands where the folder would go, so the folder can't be made. Opening the
    // store doesn't report this; the first set does.
    std::ofstream(dir / "blocker") << "a file where the store's folder should be";
    KeyValueStore store(dir / "blocker" / "store.json");
    auto written = store.set("k", "v");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("blocker"), std::string::npos) << written.error().message;
    // The value must not stay in memory either, or the store would give out something that is not
    // on disk.
    EXPECT_FALSE(store.get("k"));
}

// Calls a command as the page does and waits (bounded) for its answer.
CommandResult call(const CommandBridge& bridge, const std::string& command, const nlohmann::json& args) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<CommandResult> result;
    const nlohmann::json message{{"id", 7}, {"command", command}, {"args", args}};
    bridge.dispatch(message.dump(), [&](std::uint64_t id, const CommandResult& reply) {
        // The reply has to carry the id sent in the message.
        EXPECT_EQ(id, 7u);
        std::lock_guard lock(mutex);
        result = reply;
        answered.notify_one();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] { return result.has_value(); })) << command;
    // After a timeout result is empty, and the caller gets an ordinary failure to check instead of
    // reading an empty optional.
    return result.value_or(fail("no answer"));
}

TEST(FileCommands, ReadWriteListCopyRemoveAndStat) {
    test::TempDir dir;
    FolderGrants grants(dir / "granted-folders.json");
    // The grant names only the top folder, yet the nested paths below must be covered by it.
    grants.add_fixed(dir.path().string(), Access::write, Covers::folder);
    CommandBridge bridge;
    add_file_commands(bridge, grants);
    const std::string folder = (dir / "configs" / "nested").string();
    const std::string file = folder + "/a.json";

    // Neither configs nor nested exists, so one call has to create both levels.
    ASSERT_TRUE(call(bridge, "shell:fs.create_dir", {{"path", folder}}));
    ASSERT_TRUE(call(bridge, "shell:fs.write_text", {{"path", file}, {"contents", "{\"id\": \"é\"}"}}));
    EXPECT_EQ(*call(bridge, "shell:fs.read_text", {{"path", file}}), "{\"id\": \"é\"}");
    EXPECT_EQ(*call(bridge, "shell:fs.exists", {{"path", file}}), true);
    ASSERT_TRUE(call(bridge, "shell:fs.copy_file", {{"from", file}, {"to", folder + "/b.json"}}));
    auto listing = call(bridge, "shell:fs.read_dir", {{"path", folder}});
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& entry : *listing) names.push_back(entry["name"]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.json", "b.json"}));
    auto info = call(bridge, "shell:fs.stat", {{"path", file}});
    ASSERT_TRUE(info);
    // The text has eleven characters, which makes 12 bytes with the two-byte one. A newline added
    // on writing would make it 13.
    EXPECT_EQ((*info)["size"], 12);  // bytes, "é" is two
    EXPECT_EQ((*info)["isDirectory"], false);
    // The bound is in milliseconds: a time in seconds would be about a thousand times smaller and
    // fail. The value doesn't fit in 32 bits, hence the int64.
    EXPECT_GT((*info)["mtimeMs"].get<std::int64_t>(), 1600000000000);
    // A rename never overwrites unless asked to.
    auto refused = call(bridge, "shell:fs.rename", {{"from", file}, {"to", folder + "/b.json"}});
    // b.json is there from the copy above, so this rename meets an existing target. The next one
    // goes to c.json, which is free.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("File exists"), std::string::npos) << refused.error().message;
    ASSERT_TRUE(call(bridge, "shell:fs.rename", {{"from", file}, {"to", folder + "/c.json"}}));
    ASSERT_TRUE(call(bridge, "shell:fs.rename", {{"from", folder + "/c.json"}, {"to", folder + "/b.json"}, {"replace", true}}));
    EXPECT_EQ(*call(bridge, "shell:fs.read_text", {{"path", folder + "/b.json"}}), "{\"id\": \"é\"}");
    EXPECT_EQ(*call(bridge, "shell:fs.exists", {{"path", folder + "/c.json"}}), false);
    ASSERT_TRUE(call(bridge, "shell:fs.remove_file", {{"path", folder + "/b.json"}}));
    EXPECT_EQ(*call(bridge, "shell:fs.exists", {{"path", folder + "/b.json"}}), false);
}

TEST(FileCommands, FailuresNameThePathAndTheReason) {
    test::TempDir dir;
    // The length is given because a string built from the literal alone would stop at the zero
    // byte. The byte 0xff can't occur in UTF-8.
    std::ofstream(dir / "binary") << std::string("\xff\xfe\x00", 3);
    const auto fifo = dir / "pipe.json";
    // Reading a FIFO that has no writer could wait without end, so read_text has to refuse it by
    // its file type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FolderGrants grants(dir / "granted-folders.json");
    grants.add_fixed(dir.path().string(), Access::write, Covers::folder);
    CommandBridge bridge;
    add_file_commands(bridge, grants);
    const std::string missing = (dir / "missing.json").string();
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string error;
    };
    // Each error is a piece to be found in the message, so some rows fix the whole text and others
    // only a part. The paths with ".." begin with the granted folder's own text but lead out of
    // it, so comparing prefixes would not be enough. copy_file and rename have rows where only the
    // target lies outside, so both ends need a grant.
    const Case cases[] = {
        {"shell:fs.read_text", {{"path", missing}}, "cannot read " + missing + ": No such file or directory"},
        {"shell:fs.read_text", {{"path", (dir / "binary").string()}}, "is not UTF-8"},
        {"shell:fs.read_text", nlohmann::json::object(), "missing text argument path"},
        {"shell:fs.write_text", {{"path", (dir / "no" / "x").string()}, {"contents", ""}}, "cannot write"},
        {"shell:fs.write_text", {{"path", missing}}, "missing text argument contents"},
        {"shell:fs.remove_file", {{"path", missing}}, "cannot remove " + missing},
        {"shell:fs.remove_file", {{"path", dir.path().string()}}, "it is a folder"},
        {"shell:fs.read_dir", {{"path", missing}}, "cannot list " + missing},
        {"shell:fs.stat", {{"path", missing}}, "cannot read " + missing},
        {"shell:fs.copy_file", {{"from", missing}, {"to", missing + ".b"}}, "cannot copy " + missing},
        {"shell:fs.nope", nlohmann::json::object(), "command shell:fs.nope not found"},
        {"shell:fs.read_text", {{"path", dir.path().string()}}, "cannot read " + dir.path().string() + ": it is a folder"},
        {"shell:fs.read_text", {{"path", fifo.string()}}, "cannot read " + fifo.string() + ": it is not a regular file"},
        // Outside the granted folders, however the path is spelled.
        {"shell:fs.read_text", {{"path", "/etc/shadow"}}, "cannot read /etc/shadow: not in a folder you chose"},
        {"shell:fs.read_dir", {{"path", (dir / "..").string()}}, "cannot list " + (dir / "..").string() + ": not in a folder you chose"},
        {"shell:fs.exists", {{"path", "/etc/passwd"}}, "cannot look for /etc/passwd: not in a folder you chose"},
        {"shell:fs.copy_file", {{"from", "/etc/passwd"}, {"to", missing}}, "cannot copy /etc/passwd: not in a folder you chose"},
        {"shell:fs.copy_file", {{"from", (dir / "binary").string()}, {"to", "/tmp/out"}}, "cannot copy to /tmp/out: not in a folder you chose"},
        {"shell:fs.rename", {{"from", (dir / "binary").string()}, {"to", (dir / ".." / "moved").string()}}, "not in a folder you chose"},
        {"shell:fs.write_text", {{"path", (dir / ".." / "x").string()}, {"contents", ""}}, "not in a folder you chose"},
        {"shell:fs.create_dir", {{"path", "/tmp/quill-made"}}, "cannot create /tmp/quill-made: not in a folder you chose"},
        {"shell:fs.remove_file", {{"path", "/tmp/x"}}, "cannot remove /tmp/x: not in a folder you chose"},
        {"shell:fs.stat", {{"path", "/etc/shadow"}}, "cannot read /etc/shadow: not in a folder you chose"},
    };
    for (const auto& c : cases) {
        auto result = call(bridge, c.command, c.args);
        // ASSERT stops here if the command succeeded, since there would be no error to read on the
        // next line.
        ASSERT_FALSE(result) << c.command << " " << c.args;
        EXPECT_NE(result.error().message.find(c.error), std::string::npos) << c.command << ": " << result.error().message;
    }
    // If a read of the FIFO did get stuck, its row fails after the time limit in call. This ends
    // that read before the bridge goes out of scope.
    release_fifo_readers(fifo);
}

TEST(CommandBridge, AnswersInOrderOnTheSequenceThreadAndDropsMalformedMessages) {
    CommandBridge bridge;
    std::vector<int> order;
    std::mutex mutex;
    bridge.add("slow_then_fast", RunsOn::in_order, [&](const nlohmann::json& args) -> CommandResult {
        if (args["n"] == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Needed because the handler doesn't have to run on the test's own thread.
        std::lock_guard lock(mutex);
        order.push_back(args["n"]);
        return nlohmann::json(args["n"]);
    });
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(call(bridge, "slow_then_fast", {{"n", n}}));
    // Read without the lock: all three replies have arrived by now, so no handler is still adding
    // to it.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    int replies = 0;
    // Text that is not JSON, an array instead of an object, a message with no id, and a negative
    // id, which the unsigned id type can't hold. None gives an id to answer to, so the reply
    // handler must not run.
    for (const char* bad : {"not json", "[]", "{\"command\": \"x\"}", "{\"id\": -1, \"command\": \"x\"}"}) {
        bridge.dispatch(bad, [&](std::uint64_t, const CommandResult&) { ++replies; });
    }
    EXPECT_EQ(replies, 0);
}

}  // namespace
}  // namespace quill::shell
