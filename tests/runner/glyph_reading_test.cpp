// Taught glyphs read a pixel-font score the OCR engine cannot: glyphs learnt on
// the preview's sample of a real recording, then the whole recording processed by
// the job and judged against the game's record of the value on screen.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "request/job_request.h"
#include "runner/frame_preview.h"
#include "runner/job_runner.h"
#include "support/runner_settings.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

// The values the truth shows from `from` to `to` seconds (tests/games/measure.mjs).
std::set<int> values_shown(const nlohmann::json& truth, double from, double to) {
    int current = truth["scoreAtStart"];
    std::set<int> shown;
    for (const auto& change : truth["score"]) {
        if (change[0].get<double>() <= from) current = change[1];
        else if (change[0].get<double>() <= to) shown.insert(change[1].get<int>());
    }
    shown.insert(current);
    return shown;
}

struct Judged {
    int samples = 0, right = 0, wrong = 0, unread = 0;
    std::string wrong_readings;
};

// The first run of digits in `text`, as the pattern \d+ finds it; empty when there is none.
// (Written out rather than with std::regex, whose inlined automaton trips GCC 12's
// -Wmaybe-uninitialized in the sanitizer build.)
std::string first_number(const std::string& text) {
    const auto begin = text.find_first_of("0123456789");
    if (begin == std::string::npos) return {};
    const auto end = text.find_first_not_of("0123456789", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// As measure.mjs judges: right when the number read was on screen within 0.25 s.
Judged judge(const nlohmann::json& truth, const std::vector<test::Event>& events) {
    constexpr double kSlack = 0.25;
    Judged judged;
    for (const auto& e : events) {
        if (e.name != "trigger-run") continue;
        ++judged.samples;
        const std::string value = e.payload["value"];
        const double t = e.payload["timestamp"];
        const std::string found = first_number(value);
        if (found.empty()) {
            ++judged.unread;
            continue;
        }
        if (values_shown(truth, t - kSlack, t + kSlack).contains(std::stoi(found))) {
            ++judged.right;
        } else {
            ++judged.wrong;
            judged.wrong_readings += " " + std::to_string(t) + ":\"" + value + "\"";
        }
    }
    return judged;
}

// The seahorse score trigger: white digits, the colour threshold at 40.
nlohmann::json seahorse_trigger() {
    nlohmann::json trigger = test::trigger_request("score", "stat-tracker", 0.625, 1.6667, 17.5, 6.25);
    trigger["ocr"] = {{"characters", "0123456789"}, {"layout", "line"}};
    return trigger;
}

TEST(GlyphReading, TaughtGlyphsReadThePixelFontScoreOfARecording) {
    const auto games = test::source_dir() / "tests" / "games";
    const auto video = games / "seahorse-jungle.mp4";
    nlohmann::json truth;
    std::ifstream(games / "seahorse-jungle.truth.json") >> truth;

    nlohmann::json json = test::job_request(video.string(), {seahorse_trigger()}, 2.0);
    json["videoWidth"] = 640;
    json["videoHeight"] = 480;
    auto untaught = parse_job_request(json);
    ASSERT_TRUE(untaught) << untaught.error().message;

    struct Lesson {
        double time;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Lesson> lessons;
        int right_at_least;  // of 80 samples
        int wrong_at_most;
    };
    // Before 2 s the orange sky passes the white threshold with the digits; about
    // 8 more samples show no legible score. Untaught digits (9, 2) are never read
    // as themselves; a 2 is close enough to the taught 0 to be read as one.
    const Case cases[] = {
        {"00750 and 01150", {{2.0, "00750"}, {22.0, "01150"}}, 16, 12},
        {"every digit shown", {{2.0, "00750"}, {10.0, "00950"}, {22.0, "01150"}, {36.0, "00250"}}, 62, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePreviewer previewer(test::runner_settings());
        nlohmann::json glyphs = nlohmann::json::array();
        for (const Lesson& lesson : c.lessons) {
            auto learned = previewer.learn(*untaught, lesson.time, lesson.text);
            ASSERT_TRUE(learned) << learned.error().message;
            for (const auto& glyph : learned->glyphs) {
                glyphs.push_back({{"char", glyph.character}, {"rows", to_rows(glyph.glyph)}});
            }
        }
        nlohmann::json taught = json;
        taught["triggers"][0]["ocr"]["glyphs"] = glyphs;
        auto request = parse_job_request(taught);
        ASSERT_TRUE(request) << request.error().message;

        auto sink = std::make_shared<test::RecordingSink>();
        JobSlot slot;
        auto status = start_job(*request, sink, slot, test::runner_settings());
        ASSERT_TRUE(status) << status.error().message;
        const Judged judged = judge(truth, sink->events());
        std::cout << "[ glyphs   ] seahorse, " << c.name << ": " << judged.samples << " samples, right " << judged.right
                  << ", wrong " << judged.wrong << ", unread " << judged.unread << ";" << judged.wrong_readings << "\n";
        ASSERT_EQ(judged.samples, 80);
        EXPECT_GE(judged.right, c.right_at_least);
        EXPECT_LE(judged.wrong, c.wrong_at_most);
    }
}

TEST(GlyphReading, LearningTellsHowManyGlyphsTheSampleShows) {
    const auto video = test::source_dir() / "tests" / "games" / "seahorse-jungle.mp4";
    auto request = parse_job_request(test::job_request(video.string(), {seahorse_trigger()}, 2.0));
    ASSERT_TRUE(request) << request.error().message;
    FramePreviewer previewer(test::runner_settings());
    struct Case {
        double time;
        std::string text;
        std::string error;  // "" learnt
    };
    const Case cases[] = {
        // Encoder damage leaves two blotches of the score.
        {12.7, "00950", "The region shows 2 glyphs at 0:12.5, the text typed has 5 characters"},
        {10.4, "0095", "The region shows 5 glyphs at 0:10, the text typed has 4 characters"},
        {10.4, "00 95 0", ""},
    };
    for (const Case& c : cases) {
        auto learned = previewer.learn(*request, c.time, c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(learned) << learned.error().message;
            EXPECT_EQ(learned->frame_num, 20u);
            EXPECT_EQ(learned->timestamp, 10.0);
            ASSERT_EQ(learned->glyphs.size(), 5u);
            EXPECT_EQ(learned->glyphs[2].character, "9");
        } else {
            ASSERT_FALSE(learned) << c.text;
            EXPECT_EQ(learned.error().message, c.error);
        }
    }
    nlohmann::json without_text_trigger = test::job_request(video.string(), nlohmann::json::array(), 2.0);
    auto none = previewer.learn(*parse_job_request(without_text_trigger), 10.0, "00950");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "the configuration has no text trigger to teach glyphs to");
}

TEST(GlyphReading, PlayerTimeIsMinutesSecondsAndTenths) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{12.5, "0:12.5"}, Case{3, "0:03"}, Case{63.04, "1:03"}, Case{59.96, "1:00"},
                          Case{600.25, "10:00.3"}, Case{-2, "0:00"}, Case{NAN, "0:00"}}) {
        EXPECT_EQ(player_time(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace quill
