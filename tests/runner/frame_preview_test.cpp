// The preview reads what processing reads: on every sample of real recordings,
// with fast decode on and off, the preview of the player's time gives exactly the
// text and confidence the job's trigger-run carries for that sample (read by the
// engine or by taught glyphs), and the prepared image the job's trigger read.
#include <cmath>
#include <filesystem>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "request/job_request.h"
#include "runner/frame_preview.h"
#include "runner/job_runner.h"
#include "support/runner_settings.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace quill {
namespace {

nlohmann::json text_trigger(double x, double y, double w, double h, nlohmann::json filter, std::string characters) {
    nlohmann::json trigger = test::trigger_request("score", "stat-tracker", x, y, w, h);
    trigger["filters"] = filter.is_null() ? nlohmann::json::array() : nlohmann::json::array({filter});
    trigger["ocr"] = {{"characters", std::move(characters)}, {"layout", "line"}};
    return trigger;
}

struct Recording {
    const char* name;
    std::filesystem::path video;  // empty: not on this machine (skipped)
    nlohmann::json trigger;
    double rate;  // samples per second (low enough to keep the test near a minute)
};

// A counter that changes every 0.3 s, off the sampling instants, encoded with
// x264's default B-frames: the sample fast decode takes differs from a full
// decode's on some samples, and the preview must take the same one.
std::filesystem::path counter_video(const test::TempDir& dir) {
    test::VideoSpec video;
    video.width = 320;
    video.height = 180;
    video.fps = 30;
    video.seconds = 6;
    video.encoder_args.emplace();  // no options: x264's defaults, B-frames
    for (int i = 0; i < 20; ++i) {
        video.texts.push_back({std::to_string(1000 + 37 * i), 0.3 * i, 0.3 * (i + 1), 60, 60, 48, "white", ""});
    }
    return test::make_test_video(dir / "counter.mp4", video);
}

// One picture a second, each with its own number: the pictures are further apart
// than the preview's usual decoding window.
std::filesystem::path slide_show(const test::TempDir& dir) {
    test::VideoSpec video;
    video.width = 320;
    video.height = 180;
    video.fps = 1;
    video.seconds = 6;
    for (int i = 0; i < 6; ++i) video.texts.push_back({std::to_string(4000 + 111 * i), i - 0.25, i + 0.75, 60, 60, 48, "white", ""});
    return test::make_test_video(dir / "slides.mp4", video);
}

// `trigger` with the glyphs the previewer learns from `lessons` (time, text) of `video`.
nlohmann::json with_glyphs(nlohmann::json trigger, const std::filesystem::path& video,
                           std::vector<std::pair<double, std::string>> lessons) {
    auto request = parse_job_request(test::job_request(video.string(), {trigger}, 1.0));
    EXPECT_TRUE(request) << request.error().message;
    if (!request) return trigger;
    FramePreviewer previewer(test::runner_settings());
    nlohmann::json glyphs = nlohmann::json::array();
    for (const auto& [time, text] : lessons) {
        auto learned = previewer.learn(*request, time, text);
        EXPECT_TRUE(learned) << learned.error().message;
        if (!learned) continue;
        for (const auto& glyph : learned->glyphs) glyphs.push_back({{"char", glyph.character}, {"rows", to_rows(glyph.glyph)}});
    }
    trigger["ocr"]["glyphs"] = std::move(glyphs);
    return trigger;
}

// trigger-run payloads of one job by frame number.
std::map<std::uint64_t, nlohmann::json> job_results(const JobRequest& request) {
    auto sink = std::make_shared<test::RecordingSink>();
    JobSlot slot;
    auto status = start_job(request, sink, slot, test::runner_settings());
    EXPECT_TRUE(status) << status.error().message;
    std::map<std::uint64_t, nlohmann::json> results;
    for (const auto& e : sink->events()) {
        if (e.name == "trigger-run") results[e.payload["frameNum"].get<std::uint64_t>()] = e.payload;
    }
    return results;
}

TEST(FramePreview, ReadsWhatProcessingReadsOnEverySample) {
    test::TempDir dir;
    const auto shared = test::shared_testdata();
    const Recording recordings[] = {
        {"funnyboat", test::source_dir() / "tests" / "games" / "funnyboat-endless.mp4",
         text_trigger(23.75, 1.0, 30.0, 6.6667,
                      {{"_type", "adaptive"}, {"text", "darker"}, {"method", "sauvola"}, {"windowPercent", 100}, {"k", 0.15}},
                      "Score:0123456789 "),
         1.0},
        // White pixel-font digits over a scrolling jungle, the colour threshold.
        {"seahorse", test::source_dir() / "tests" / "games" / "seahorse-jungle.mp4",
         text_trigger(0.625, 1.6667, 17.5, 6.25, {{"r", 255}, {"g", 255}, {"b", 255}, {"threshold", 40.0}}, "0123456789"),
         1.0},
        // The same read by glyphs taught on four of its samples instead of the engine.
        {"seahorse, taught glyphs", test::source_dir() / "tests" / "games" / "seahorse-jungle.mp4",
         with_glyphs(text_trigger(0.625, 1.6667, 17.5, 6.25, {{"r", 255}, {"g", 255}, {"b", 255}, {"threshold", 40.0}},
                                  "0123456789"),
                     test::source_dir() / "tests" / "games" / "seahorse-jungle.mp4",
                     {{2.0, "00750"}, {10.0, "00950"}, {22.0, "01150"}, {36.0, "00250"}}),
         1.0},
        // Orange digits with balls and a star passing behind them, the adaptive filter for lighter text.
        {"one is enough", test::source_dir() / "tests" / "games" / "oneisenough-heldback.mp4",
         text_trigger(11.25, 28.9583, 7.5, 3.75,
                      {{"_type", "adaptive"}, {"text", "lighter"}, {"method", "sauvola"}, {"windowPercent", 100}, {"k", 0.34}},
                      "0123456789"),
         1.0},
        // Full-range colour (yuvj420p) at 60 frames per second; the score at the top right.
        {"asteroids", shared.empty() ? "" : shared / "videos" / "pygame_shoot_the_asteroids_score_640x480.mp4",
         text_trigger(84.0, 4.0, 15.0, 8.0, nullptr, "0123456789"), 0.5},
        {"counter", counter_video(dir), text_trigger(10.0, 20.0, 80.0, 60.0, nullptr, "0123456789"), 2.0},
        {"slide show", slide_show(dir), text_trigger(10.0, 20.0, 80.0, 60.0, nullptr, "0123456789"), 2.0},
    };
    for (const Recording& recording : recordings) {
        if (recording.video.empty() || !std::filesystem::exists(recording.video)) {
            std::cout << "[ skipped  ] " << recording.name << ": no recording at " << recording.video << "\n";
            continue;
        }
        // Fast decode on and off side by side, each with its own previewer (one per
        // window in the application).
        auto compare = [&recording](bool fast_decode) {
            SCOPED_TRACE(std::string(recording.name) + (fast_decode ? ", fast decode" : ", full decode"));
            nlohmann::json json = test::job_request(recording.video.string(), {recording.trigger}, recording.rate);
            json["fastDecode"] = fast_decode;
            auto request = parse_job_request(json);
            ASSERT_TRUE(request) << request.error().message;
            const auto processed = job_results(*request);
            ASSERT_GE(processed.size(), 11u) << "samples processed";
            FramePreviewer previewer(test::runner_settings());
            int differences = 0;
            for (const auto& [frame_num, payload] : processed) {
                // The player anywhere between this sample and the next, as a user pauses it.
                const double time = (static_cast<double>(frame_num) + (frame_num % 3) * 0.4) / recording.rate;
                auto preview = previewer.preview(*request, time);
                ASSERT_TRUE(preview) << preview.error().message;
                ASSERT_EQ(preview->frame_num, frame_num);
                EXPECT_DOUBLE_EQ(preview->timestamp, payload["timestamp"].get<double>());
                ASSERT_EQ(preview->results.size(), 1u);
                const auto& read = preview->results[0].read;
                const auto& confidence = payload["confidence"];
                const bool same = read.text == payload["value"].get<std::string>() &&
                                  (confidence.is_null() ? std::isnan(read.confidence)
                                                        : read.confidence == confidence.get<double>());
                differences += same ? 0 : 1;
                EXPECT_TRUE(same) << "sample " << frame_num << ": preview \"" << read.text << "\" (" << read.confidence
                                  << "), processing " << payload.dump();
                EXPECT_GT(preview->results[0].image.width, 0u);
            }
            EXPECT_EQ(differences, 0) << "of " << processed.size() << " samples";
        };
        auto fast = std::async(std::launch::async, compare, true);
        compare(false);
        fast.get();
    }
}

TEST(FramePreview, SampleAtIsTheLastSampleAtOrBeforeTheTime) {
    struct Case {
        double seconds;
        double rate;
        std::uint64_t sample;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{0.49, 2, 0}, Case{0.5, 2, 1}, Case{12.3, 2, 24}, Case{1.5, 0.5, 0},
                          Case{2.0, 0.5, 1}, Case{0.1 * 3, 10, 3}, Case{-1, 2, 0}, Case{NAN, 2, 0}, Case{5, NAN, 0}}) {
        EXPECT_EQ(sample_at(c.seconds, c.rate), c.sample) << c.seconds << " s at " << c.rate;
    }
}

}  // namespace
}  // namespace quill
