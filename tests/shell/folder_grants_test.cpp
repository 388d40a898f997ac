// Which paths the page's file commands may reach: the grants' checks against
// "..", links and look-alike prefixes, what is remembered across starts, and
// the grants a start begins with.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/command_line.h"
#include "shell/folder_grants.h"
#include "shell/key_value_store.h"
#include "shell/startup_grants.h"
#include "support/temp_dir.h"

namespace quill::shell {
namespace {

namespace fs = std::filesystem;

// Builds real folders, files and links in a temporary directory and asks FolderGrants about paths
// into them. Fixed grants last as long as the object; those made with grant are written to a file,
// which the next FolderGrants on the same path reads back. add_startup_grants adds the app's
// folders, the command line's paths and, on a start without a remembered file, the choices found
// in the key-value store. The tests play a later start by closing one object before they open the
// next on the same file.
TEST(FolderGrants, OnlyPathsThatResolveInsideAGrantPass) {
    test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "clips" / "inner");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "videos");
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "a" / "bc");
    std::ofstream(root / "clips" / "inner" / "kept.json") << "{}";
    std::ofstream(root / "outside" / "secret.txt") << "secret";
    std::ofstream(root / "one.mp4") << "video";
    // This link leads from a granted folder to a real folder outside, the next one to a name that
    // does not exist. Both have to be judged by where they point, not by where they lie.
    fs::create_directory_symlink(root / "outside", root / "clips" / "to-outside");
    fs::create_symlink(root / "outside" / "none.txt", root / "clips" / "to-nothing");

    FolderGrants grants(root / "granted-folders.json");
    // A write grant also allows reading; a read grant does not allow writing. Covers::file means
    // that one name, so one.mp4.part stays refused.
    grants.add_fixed((root / "clips").string(), Access::write, Covers::folder);
    grants.add_fixed((root / "videos").string(), Access::read, Covers::folder);
    // The neighbour a/bc is not granted: comparing the paths as plain strings would let a/bc/x.mp4
    // through.
    grants.add_fixed((root / "a" / "b").string(), Access::write, Covers::folder);
    grants.add_fixed((root / "one.mp4").string(), Access::read, Covers::file);

    struct Case {
        std::string path;
        Access access;
        bool allowed;
    };
    const std::string r = root.string();
    // Paths are resolved before they are compared. clips/missing/../../outside goes back to clips,
    // then to the root, then into outside, and is refused although missing does not exist.
    // clips/to-outside/.. follows the link to outside and goes up to the root, so the
    // clips/inner/kept.json after it is inside a grant again.
    const Case cases[] = {
        {r + "/clips/inner/kept.json", Access::write, true},
        {r + "/clips", Access::write, true},
        {r + "/clips/", Access::read, true},
        {r + "/clips/new/deeper/clip.mp4", Access::write, true},  // not there yet
        {r + "/clips/./inner/../inner/kept.json", Access::read, true},
        {r + "/clips/../outside/secret.txt", Access::read, false},
        {r + "/clips/inner/../../outside/secret.txt", Access::read, false},
        {r + "/clips/missing/../../outside/secret.txt", Access::read, false},
        {r + "/clips/to-outside/secret.txt", Access::read, false},   // a link out
        {r + "/clips/to-outside", Access::read, false},
        {r + "/clips/to-outside/../clips/inner/kept.json", Access::read, true},  // ".." after the link, as the system reads it
        {r + "/clips/to-nothing", Access::write, false},  // a link to nothing outside
        {r + "/a/b/x.mp4", Access::write, true},
        {r + "/a/bc/x.mp4", Access::read, false},  // a longer name, not a folder below
        {r + "/a", Access::read, false},
        {r + "/videos/match.mp4", Access::read, true},
        {r + "/videos/match.mp4", Access::write, false},
        {r + "/one.mp4", Access::read, true},
        {r + "/one.mp4", Access::write, false},
        {r + "/one.mp4.part", Access::read, false},
        {r + "/one.mp4/..", Access::read, false},
        {"/etc/shadow", Access::read, false},
        {"/", Access::read, false},
        {"", Access::read, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grants.allows(c.path, c.access), c.allowed)
            << c.path << (c.access == Access::write ? " (write)" : " (read)");
    }

    // The message repeats the caller's verb and the path as it was given, not as resolved. A
    // refused write has its own ending, since a folder may be granted for reading alone.
    auto refused = grants.check(r + "/clips/../outside/secret.txt", Access::read, "read");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cannot read " + r + "/clips/../outside/secret.txt: not in a folder you chose");
    auto read_only = grants.check(r + "/videos/x.mp4", Access::write, "write");
    ASSERT_FALSE(read_only);
    EXPECT_EQ(read_only.error().message, "cannot write " + r + "/videos/x.mp4: not in a folder you chose to save into");
}

TEST(FolderGrants, ChosenFoldersAreRememberedAndFixedOnesAreNot) {
    test::TempDir dir;
    const auto file = dir / "profile" / "granted-folders.json";
    fs::create_directories(dir / "chosen");
    fs::create_directories(dir / "app");
    {
        // The scope destroys this object before the file is opened again, so what reopened knows
        // comes from disk. The profile folder has not been created here, so saving has to make it.
        FolderGrants grants(file);
        EXPECT_FALSE(grants.had_remembered_file());
        grants.add_fixed((dir / "app").string(), Access::write, Covers::folder);
        ASSERT_TRUE(grants.grant((dir / "chosen").string(), Access::write, Covers::folder));
        ASSERT_TRUE(grants.grant((dir / "chosen" / "sub").string(), Access::write, Covers::folder));  // covered already
        // No input.mp4 exists here: a grant can name a file that is not there.
        ASSERT_TRUE(grants.grant((dir / "input.mp4").string(), Access::read, Covers::file));
    }
    FolderGrants reopened(file);
    EXPECT_TRUE(reopened.had_remembered_file());
    EXPECT_TRUE(reopened.allows((dir / "chosen" / "clip.mp4").string(), Access::write));
    EXPECT_TRUE(reopened.allows((dir / "input.mp4").string(), Access::read));
    EXPECT_FALSE(reopened.allows((dir / "input.mp4").string(), Access::write));
    EXPECT_FALSE(reopened.allows((dir / "app" / "x").string(), Access::read));
    const auto saved = nlohmann::json::parse(std::ifstream(file));
    // The two are chosen and input.mp4. chosen/sub is covered by its parent and adds no entry, and
    // app was added as fixed.
    EXPECT_EQ(saved["grants"].size(), 2u) << saved;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"granted-folders.json"});  // no temporaries left

    // Cut off in the middle of a value. had_remembered_file still answers true, because it tells
    // that the file is there, not that it could be read; the broken file grants nothing.
    std::ofstream(file) << "{\"grants\": [tru";
    FolderGrants unreadable(file);
    EXPECT_TRUE(unreadable.had_remembered_file());
    EXPECT_FALSE(unreadable.allows((dir / "chosen" / "clip.mp4").string(), Access::read));
}

TEST(StartupGrants, TheAppsFoldersTheCommandLineAndOnceTheStoresOwnChoices) {
    test::TempDir dir;
    const std::string r = dir.path().string();
    for (const char* folder : {"data/configs", "cache", "videos", "app/default-configs", "old-clips", "cli-videos"}) {
        fs::create_directories(dir / folder);
    }
    const AppFolders folders{r + "/data/", r + "/cache/", r + "/videos/", r + "/app/"};
    // The nullptr slots are filled below with pointers into the three strings, which have to live
    // as long as those pointers are used.
    const char* argv[] = {"quilldrake", "-i", nullptr, "-i", nullptr, "-o", nullptr};
    const std::string input = r + "/cli-videos/match.mp4", input_folder = r + "/cli-videos", output = r + "/new-clips";
    argv[2] = input.c_str();
    argv[4] = input_folder.c_str();
    argv[6] = output.c_str();
    const auto command_line = parse_command_line(7, argv);
    const auto grants_file = dir / "data" / "granted-folders.json";
    {
        KeyValueStore store(dir / "data" / "store.json");
        ASSERT_TRUE(store.set("clipsFolder", r + "/old-clips/"));
        // inputs and clips are stored as JSON text inside a string value. The null among the clips
        // below is an entry without a path and has to be passed over.
        ASSERT_TRUE(store.set("inputs", nlohmann::json::array({{{"path", r + "/old.mp4"}}}).dump()));
        ASSERT_TRUE(store.set("clips", nlohmann::json::array({{{"inputPath", r + "/older.mp4"}}, nullptr}).dump()));
        // No grants file exists yet, which makes this the start that takes over the store's
        // choices.
        FolderGrants grants(grants_file);
        add_startup_grants(grants, folders, command_line, store);
        struct Case {
            std::string path;
            Access access;
            bool allowed;
        };
        // data/configs is open but data itself is not: if the page could write the grants file, it
        // could grant itself more. new-clips has not been created, yet it is writable as the
        // folder given with -o.
        const Case cases[] = {
            {r + "/data/configs/mine.json", Access::write, true},
            {r + "/data/store.json", Access::read, false},
            {r + "/data/granted-folders.json", Access::write, false},
            {r + "/cache/thumbnails/a.jpg", Access::write, true},
            {r + "/videos/clip.mp4", Access::write, true},
            {r + "/app/default-configs/demo.json", Access::read, true},
            {r + "/app/default-configs/demo.json", Access::write, false},
            {r + "/app/quilldrake", Access::read, false},
            {r + "/old-clips/clip.mp4", Access::write, true},
            {r + "/old.mp4", Access::read, true},
            {r + "/older.mp4", Access::read, true},
            {input, Access::read, true},
            {input, Access::write, false},
            {r + "/new-clips/clip.mp4", Access::write, true},
        };
        for (const auto& c : cases) EXPECT_EQ(grants.allows(c.path, c.access), c.allowed) << c.path;
    }
    // Later starts: what the page wrote into the store since is no choice of the user's.
    KeyValueStore store(dir / "data" / "store.json");
    ASSERT_TRUE(store.set("clipsFolder", r + "/outside/"));
    FolderGrants grants(grants_file);
    // argc 1 hides the earlier -i and -o, so their grants can only come from the saved file.
    add_startup_grants(grants, folders, parse_command_line(1, argv), store);
    EXPECT_FALSE(grants.allows(r + "/outside/clip.mp4", Access::write));
    EXPECT_TRUE(grants.allows(r + "/old-clips/clip.mp4", Access::write));
    EXPECT_TRUE(grants.allows(input, Access::read));  // the earlier command line's
    EXPECT_TRUE(grants.allows(r + "/new-clips/clip.mp4", Access::write));
}

}  // namespace
}  // namespace quill::shell
