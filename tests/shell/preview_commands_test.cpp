// The preview's commands as the page calls them: glyphs learnt with
// "learn_glyphs" go back into the request, and "preview_frame" reads with them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/command_bridge.h"
#include "shell/preview_commands.h"
#include "support/temp_dir.h"

namespace quill::shell {
namespace {

// Calls a command as the page does and waits (bounded) for its answer.
CommandResult call(const CommandBridge& bridge, const std::string& command, const nlohmann::json& args) {
    // The handler fills result under this mutex, so the reply may arrive on another thread than
    // the one waiting here.
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<CommandResult> result;
    const nlohmann::json message{{"id", 3}, {"command", command}, {"args", args}};
    bridge.dispatch(message.dump(), [&](std::uint64_t, const CommandResult& reply) {
        std::lock_guard lock(mutex);
        result = reply;
        answered.notify_one();
    });
    std::unique_lock lock(mutex);
    // The predicate is checked before the first sleep, so a reply given during dispatch is not
    // missed. This is EXPECT because the ASSERT macros return without a value, which a function
    // returning a CommandResult can't do.
    EXPECT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); })) << command;
    return result.value_or(fail("no answer"));
}

// The seahorse recording's score, white digits through the colour threshold.
nlohmann::json seahorse_request() {
    const auto video = test::source_dir() / "tests" / "games" / "seahorse-jungle.mp4";
    // The crop is given in percentages, with the absolute fields left at 0. On a 640 by 480 frame
    // they come to x 4, y 8, width 112 and height 30.
    nlohmann::json trigger = {
        {"id", "score"}, {"ai", "stat-tracker"}, {"modelDir", ""}, {"matchesRequired", 1},
        {"cropFunction", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"xPercent", 0.625}, {"yPercent", 1.6667},
                          {"widthPercent", 17.5}, {"heightPercent", 6.25}}},
        {"filters", {{{"r", 255}, {"g", 255}, {"b", 255}, {"threshold", 40.0}}}},
        {"parser", {{"_type", "regex"}, {"regex", "\\d+"}}}, {"children", nlohmann::json::array()}, {"debug", false},
        {"ocr", {{"characters", "0123456789"}, {"layout", "line"}}}};
    // Two samples a second put the frames half a second apart. The braces round trigger make a
    // list of one, which the test later indexes with [0].
    return {{"inputVideo", video.string()}, {"outputFolder", "/tmp/"}, {"videoWidth", 640}, {"videoHeight", 480},
            {"samplesPerSecond", 2.0}, {"triggers", {trigger}}, {"saveScreenshots", false}};
}

TEST(PreviewCommands, GlyphsLearntAreReadBack) {
    RunnerSettings settings;
    settings.ffmpeg_path = test::bin_dir() / "ffmpeg";
    settings.tessdata_path = test::bin_dir() / "data" / "tessdata";
    settings.tessdata_mirror = "http://127.0.0.1:1/tesseract-ocr/tessdata/raw/4.00/";  // nothing listens there
    // Declared before the bridge, so it is destroyed after the bridge and the commands registered
    // on it.
    FramePreviewer previewer(settings);
    CommandBridge bridge;
    add_preview_commands(bridge, previewer);
    nlohmann::json config = seahorse_request();

    auto learned = call(bridge, "learn_glyphs", {{"config", config}, {"time", 10.3}, {"text", "00 950"}});
    ASSERT_TRUE(learned) << learned.error().message;
    // The time asked for, 10.3, lies between frame 20 at 10.0 and frame 21 at 10.5. The earlier
    // frame is taken: 10.3 times 2 is 20.6, which rounding to the nearest would turn into 21.
    EXPECT_EQ((*learned)["frameNum"], 20);
    EXPECT_EQ((*learned)["timestamp"], 10.0);
    const auto& glyphs = (*learned)["glyphs"];
    // The text typed has six characters, but the space has no glyph, so five are left.
    ASSERT_EQ(glyphs.size(), 5u);
    std::string chars;
    for (const auto& glyph : glyphs) {
        chars += glyph["char"].get<std::string>();
        // A glyph is a small picture in text: at least one row, all rows equally wide, made only
        // of # and . characters.
        ASSERT_FALSE(glyph["rows"].empty());
        for (const auto& row : glyph["rows"]) {
            EXPECT_EQ(row.get<std::string>().size(), glyph["rows"][0].get<std::string>().size());
            EXPECT_EQ(row.get<std::string>().find_first_not_of("#."), std::string::npos);
        }
    }
    EXPECT_EQ(chars, "00950");

    config["triggers"][0]["ocr"]["glyphs"] = glyphs;
    // Reads at another time than the glyphs were learnt from, so they have to match a frame they
    // were not cut from.
    auto preview = call(bridge, "preview_frame", {{"config", config}, {"time", 15.0}});
    ASSERT_TRUE(preview) << preview.error().message;
    EXPECT_EQ((*preview)["results"][0]["value"], "00950");
    EXPECT_GT((*preview)["results"][0]["confidence"].get<double>(), 0.78);

    struct Refusal {
        nlohmann::json args;
        std::string message;
    };
    // The first row types four digits where the region shows five glyphs, and its message writes
    // 10.0 seconds as 0:10. The others leave out text, give time as a string, and leave out
    // config.
    const Refusal refusals[] = {
        {{{"config", config}, {"time", 10.0}, {"text", "0950"}},
         "The region shows 5 glyphs at 0:10, the text typed has 4 characters"},
        {{{"config", config}, {"time", 10.0}}, "learn_glyphs: text must be a string"},
        {{{"config", config}, {"time", "10"}, {"text", "00950"}}, "learn_glyphs: time must be a number of seconds"},
        {{{"time", 10.0}, {"text", "00950"}}, "missing argument config"},
    };
    for (const Refusal& r : refusals) {
        auto refused = call(bridge, "learn_glyphs", r.args);
        // The arguments are cut to 80 characters because config now carries the glyph rows as
        // well.
        ASSERT_FALSE(refused) << r.args.dump().substr(0, 80);
        EXPECT_EQ(refused.error().message, r.message);
    }
}

}  // namespace
}  // namespace quill::shell
