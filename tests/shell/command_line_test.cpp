// The application's command line: what the interface reads, and the help and
// version switches of the real executable, which need no display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/command_line.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill::shell {
namespace {

// Checks how arguments become the JSON the interface reads, first in process through
// parse_command_line, then by running the built executable. matches_of puts a program name in
// front of a case's arguments, as argv has it, and returns just the matches; a test that looks at
// problem or automation calls the parser itself. args is a copy, so the insert leaves the case
// table as it was.
nlohmann::json matches_of(std::vector<const char*> args) {
    args.insert(args.begin(), "quilldrake");
    return parse_command_line(static_cast<int>(args.size()), args.data()).matches;
}

TEST(CommandLine, GivesTheInterfaceEachArgumentWithItsValuesAndCount) {
    // A flag carries only its count, cut or output also one value, and input and timeline a list
    // even for a single value. For timeline, occurrences counts values after splitting at commas:
    // edl, then csv,mlt, then nope is three switches but 4. For cut the last value wins, yet both
    // are counted. The unknown --bogus leaves no entry.
    const std::pair<std::vector<const char*>, nlohmann::json> cases[] = {
        {{}, nlohmann::json::object()},
        {{"-i", "a.mp4", "-i", "b.mp4", "-o", "out", "-s", "-e", "-C", "--bogus"},
         {{"input", {{"value", {"a.mp4", "b.mp4"}}, {"occurrences", 2}}},
          {"output", {{"value", "out"}, {"occurrences", 1}}},
          {"auto-start", {{"occurrences", 1}}},
          {"auto-export", {{"occurrences", 1}}},
          {"close-when-finished", {{"occurrences", 1}}}}},
        {{"--input", "only.mkv", "--config", "valorant", "-m"},
         {{"input", {{"value", {"only.mkv"}}, {"occurrences", 1}}},
          {"config", {{"value", "valorant"}, {"occurrences", 1}}},
          {"minimized", {{"occurrences", 1}}}}},
        {{"-c", "lower-case-c", "--close-when-finished"},
         {{"config", {{"value", "lower-case-c"}, {"occurrences", 1}}}, {"close-when-finished", {{"occurrences", 1}}}}},
        // Export options: values are passed on unchecked (the interface names a bad one).
        {{"--cut", "exact", "--vertical", "--timeline", "edl", "--timeline", "csv,mlt", "--timeline", "nope", "-i", "a.mp4"},
         {{"cut", {{"value", "exact"}, {"occurrences", 1}}},
          {"vertical", {{"occurrences", 1}}},
          {"timeline", {{"value", {"edl", "csv", "mlt", "nope"}}, {"occurrences", 4}}},
          {"input", {{"value", {"a.mp4"}}, {"occurrences", 1}}}}},
        {{"--cut", "copy", "--cut", "bogus"}, {{"cut", {{"value", "bogus"}, {"occurrences", 2}}}}},
        {{"--reel", "10"}, {{"reel", {{"value", "10"}, {"occurrences", 1}}}}},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(matches_of(args), expected) << expected;
}

TEST(CommandLine, ProblemsAreReportedButNeverStopTheStart) {
    const char* unknown[] = {"quilldrake", "--bogus", "-s"};
    // The unknown switch stands before -s, so the count checked below shows that parsing goes on
    // past it.
    auto line = parse_command_line(3, unknown);
    EXPECT_NE(line.problem.find("--bogus"), std::string::npos) << line.problem;
    EXPECT_EQ(line.matches["auto-start"]["occurrences"], 1);
    const char* missing_value[] = {"quilldrake", "-o"};
    EXPECT_FALSE(parse_command_line(2, missing_value).problem.empty());
    const char* automation[] = {"quilldrake", "--automation"};
    EXPECT_TRUE(parse_command_line(2, automation).automation);
    // automation has a field of its own and leaves matches an empty object.
    EXPECT_EQ(parse_command_line(2, automation).matches, nlohmann::json::object());
}

TEST(CommandLine, HelpAndVersionPrintAndExitWithoutADisplay) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto version = test::run_process(test::bin_dir() / "quilldrake", {"--version"}, "", std::chrono::seconds(30));
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // Compared whole, newline included. The help texts below hold the same number, so a new
    // version changes both places.
    EXPECT_EQ(version.out, "0.13.2\n");

    auto help = test::run_process(test::bin_dir() / "quilldrake", {"--help"}, "", std::chrono::seconds(30));
    EXPECT_EQ(help.exit_code, 0) << help.err;
    // Each text is searched for on its own: order and spacing between them are free, but a line
    // break inside one would fail the test.
    for (const char* text : {"Quilldrake", "0.13.2", "Automatic highlight clips with GPU-accelerated computer vision.",
                             "-i,--input", "One or more paths to video files to process", "-o,--output",
                             "The folder path for outputted clips", "-c,--config", "the id of the config to select",
                             "-s,--auto-start", "Begin processing immediately", "-e,--auto-export",
                             "Export clips as soon as processing finishes", "-C,--close-when-finished",
                             "Close the app window as soon as processing completes", "-m,--minimized",
                             "Starts the program minimized", "--cut", "copy, exact or reencode", "--vertical",
                             "--timeline", "csv, edl, fcpxml, mlt or chapters"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quill::shell
