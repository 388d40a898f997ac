// Skipping non-reference pictures: notices are still found at the right times,
// and other codecs and streams (with and without such pictures) give the same
// results either way.
#include "runner/job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace quill {
namespace {

using test::RecordingSink;

RunnerSettings runner_settings() {
    RunnerSettings s;
    s.ffmpeg_path = test::bin_dir() / "ffmpeg";
    s.tessdata_path = test::bin_dir() / "data" / "tessdata";
    s.tessdata_mirror = "http://127.0.0.1:1/tesseract-ocr/tessdata/raw/4.00/";  // nothing listens there
    return s;
}

// What one finished job left behind: the events its sink recorded and the text it wrote to
// standard output.
struct JobRun {
    std::vector<test::Event> events;
    std::string log;
};

JobRun run_job(const nlohmann::json& request) {
    auto parsed = parse_job_request(request);
    // A function that returns a value cannot use the fatal ASSERT macros, so failures here are
    // recorded without ending the test.
    EXPECT_TRUE(parsed) << parsed.error().message;
    JobSlot slot;
    auto sink = std::make_shared<RecordingSink>();
    testing::internal::CaptureStdout();
    auto status = start_job(*parsed, sink, slot, runner_settings());
    // Events are read as soon as start_job returns, so this relies on the job being over by then.
    // Taking the captured text also restores standard output before the status check, which lets a
    // failure message through.
    JobRun run{sink->events(), testing::internal::GetCapturedStdout()};
    EXPECT_TRUE(status) << status.error().message;
    return run;
}

TEST(FastDecode, NoticesOnA1080p60VideoWithBFramesAreAllFound) {
    test::TempDir dir;
    test::VideoSpec video;
    video.width = 1920;
    video.height = 1080;
    video.fps = 60;
    video.seconds = 7.0;
    video.source = "black";
    // The optional is set but empty, which differs from leaving it unset as the VP9 case below
    // does.
    video.encoder_args = std::vector<std::string>{};  // x264's defaults: B-frames
    // Each notice lasts one second, twice the sampling interval, so at least two samples fall
    // inside it: 1.5 and 2.0 for the first, 3.5 and 4.0 for the second, 5.5 and 6.0 for the third.
    const std::pair<double, double> notices[] = {{1.2, 2.2}, {3.3, 4.3}, {5.1, 6.1}};
    for (const auto& [from, to] : notices) video.texts.push_back({"KILL", from, to, 120, 90, 144, "white", ""});
    const auto path = test::make_test_video(dir / "bframes.mp4", video);

    // fastDecode absent: on by default at 2 samples per second.
    const auto run = run_job(test::job_request(path.string(), {test::kill_trigger()}));
    EXPECT_NE(run.log.find("-skip_frame \"noref\""), std::string::npos) << "the logged command shows the option";
    std::vector<int> found(std::size(notices), 0);
    for (const auto& event : run.events) {
        if (event.name != "trigger-run") continue;
        if (event.payload["value"].get<std::string>().find("KILL") == std::string::npos) continue;
        const double at = event.payload["timestamp"].get<double>();
        bool near_a_notice = false;
        for (std::size_t i = 0; i < std::size(notices); ++i) {
            // The tolerance is one sampling interval. It makes the second window end at 4.8 and
            // the third begin at 4.6, but samples at multiples of 0.5 miss that overlap, so a
            // reading is credited to one notice.
            if (at >= notices[i].first - 0.5 && at <= notices[i].second + 0.5) {
                near_a_notice = true;
                ++found[i];
            }
        }
        EXPECT_TRUE(near_a_notice) << "KILL read at " << at;
    }
    // The loop above rejects readings at wrong times; this one rejects a notice that was skipped
    // altogether.
    for (std::size_t i = 0; i < std::size(notices); ++i) EXPECT_GT(found[i], 0) << "notice " << i;
}

TEST(FastDecode, OtherCodecsGiveTheSameResultsOnAndOff) {
    test::TempDir dir;
    struct Case {
        std::string name, codec, file;
        // Unset leaves the encoder arguments to the video helper; a list, even an empty one,
        // replaces them.
        std::optional<std::vector<std::string>> encoder_args;
    };
    const Case cases[] = {
        {"H.264 without B-frames", "libx264", "nob.mp4", std::vector<std::string>{"-bf", "0"}},
        {"VP9", "libvpx-vp9", "v.webm", std::nullopt},
        {"HEVC", "libx265", "v.mp4", std::vector<std::string>{"-x265-params", "log-level=error"}},
        {"MPEG-2 transport stream", "mpeg2video", "v.ts", std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make_kill_video's texts at 30 frames per second: every edge sits 0.15 s
        // (4.5 frames) from a sampling instant.
        test::VideoSpec video;
        video.width = 640;
        video.height = 360;
        video.fps = 30;
        video.seconds = 5.0;
        video.source = "black";
        video.codec = c.codec;
        video.encoder_args = c.encoder_args;
        // KILL covers the samples at 1.0, 1.5 and 2.0. SCORE 42 begins at 3.35 and its end lies
        // far beyond the video, so it stays until the last frame.
        video.texts = {{"KILL", 0.85, 2.35, 40, 30, 48, "white", ""},
                       {"SCORE 42", 3.35, 1e9, 400, 290, 40, "yellow", ""}};
        const auto path = test::make_test_video(dir / c.file, video);

        // Indexed by the bool below: 0 holds the results without fast decoding, 1 those with it.
        std::vector<std::vector<std::string>> results[2];
        for (bool fast : {false, true}) {
            auto request = test::job_request(path.string(), {test::kill_trigger(), test::score_trigger()});
            request["fastDecode"] = fast;
            const auto run = run_job(request);
            // Proves that the setting reached the decoder command; without this check two
            // identical runs would also compare equal.
            EXPECT_EQ(run.log.find("-skip_frame") != std::string::npos, fast);
            for (const auto& event : run.events) {
                if (event.name != "trigger-run") continue;
                // Trigger, frame number and text identify a result. Confidence is left out, so
                // small differences between the decoded pictures do not matter unless they change
                // the text.
                results[fast].push_back({event.payload["triggerId"].get<std::string>(),
                                         std::to_string(event.payload["frameNum"].get<int>()),
                                         event.payload["value"].get<std::string>()});
            }
        }
        // Sorting removes the order in which the two triggers delivered their events, which is not
        // part of the comparison.
        std::sort(results[0].begin(), results[0].end());
        std::sort(results[1].begin(), results[1].end());
        // Two empty lists would be equal, so the comparison needs at least one result to mean
        // something.
        EXPECT_FALSE(results[0].empty());
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(FastDecode, OffAboveTheRateBound) {
    test::TempDir dir;
    const auto path = test::make_kill_video(dir / "kill.mp4", 1.0);
    // The bound itself still gets the option, and twice the bound does not. The request does not
    // set fastDecode, so this tests the default.
    for (double rate : {kFastDecodeMaxRate, kFastDecodeMaxRate * 2}) {
        const auto run = run_job(test::job_request(path.string(), nlohmann::json::array(), rate));
        EXPECT_EQ(run.log.find("-skip_frame") != std::string::npos, rate <= kFastDecodeMaxRate) << rate;
    }
}

}  // namespace
}  // namespace quill
