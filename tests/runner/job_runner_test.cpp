// The job runner end to end: real ffmpeg, real Tesseract, generated video.
#include "runner/job_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "job_fixture.h"
#include "support/runner_settings.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using test::RecordingSink;

// Drives start_job and stop_job over generated clips and checks what reaches the sink, the printed
// log and the returned Status. The suite makes one short and one 120 s video once and shares them,
// while each test gets a fresh JobSlot, the state that start_job, stop_job and the waiting helper
// work on. Tests call run, which returns when the job is over, or start the job on another thread,
// wait until the slot shows it running, and stop it or try a second start. Build problems come
// back as a failed Status, an unreadable video as events.
class JobRunner : public testing::Test {
protected:
    // gtest calls this once, before the first test of the suite, so a test must not change these
    // files: the next one reads the same kill.mp4.
    static void SetUpTestSuite() {
        shared_dir = new test::TempDir();
        test::make_kill_video(shared_dir->path() / "kill.mp4");
        test::make_kill_video(shared_dir->path() / "long.mp4", 120.0);
    }
    static void TearDownTestSuite() { delete shared_dir; }
    static inline test::TempDir* shared_dir = nullptr;

    std::string video() const { return (shared_dir->path() / "kill.mp4").string(); }
    std::string long_video() const { return (shared_dir->path() / "long.mp4").string(); }

    RunnerSettings settings() const { return test::runner_settings(); }

    JobRequest parse(const nlohmann::json& request) {
        auto config = parse_job_request(request);
        EXPECT_TRUE(config) << config.error().message;
        return *config;
    }

    Status run(const nlohmann::json& request, const std::shared_ptr<RecordingSink>& sink, std::string* out = nullptr,
               const RunnerSettings* custom = nullptr) {
        auto config = parse(request);
        // Capture starts after parsing and ends once start_job has returned. gtest allows one
        // stdout capture at a time, so a test that passes out must not have its own capture open.
        if (out) testing::internal::CaptureStdout();
        auto status = start_job(config, sink, state, custom ? *custom : settings());
        if (out) *out = testing::internal::GetCapturedStdout();
        return status;
    }

    // Runs start_job on its own task thread, as the shell does.
    std::future<Status> run_in_background(const nlohmann::json& request, std::shared_ptr<RecordingSink> sink) {
        // The request is parsed on the calling thread. config and sink are copied in, but this is
        // a bare pointer and the task uses the fixture's slot, so the fixture must outlive it. A
        // future from std::async waits in its destructor, which keeps that true even when a failed
        // ASSERT leaves the test early.
        return std::async(std::launch::async, [this, config = parse(request), sink] {
            return start_job(config, sink, state, settings());
        });
    }

    void wait_until_running() {
        // Polls for up to 600 x 50 ms = 30 s. The lock is dropped before each sleep, so the mutex
        // is free for the job thread in between. FAIL returns from this helper only; the calling
        // test goes on.
        for (int i = 0; i < 600; ++i) {
            {
                std::lock_guard lock(state.mutex);
                if (state.run) return;
            }
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the job never started";
    }

    JobSlot state;
};

TEST_F(JobRunner, TwoTextTriggersReadTheirRegionsAtTheRightTimes) {
    auto sink = std::make_shared<RecordingSink>();
    std::string out;
    auto status = run(test::job_request(video(), {test::kill_trigger(), test::score_trigger()}), sink, &out);
    ASSERT_TRUE(status) << status.error().message;

    auto kills = sink->texts_of("kills");
    auto scores = sink->texts_of("score");
    ASSERT_EQ(kills.size(), 16u);  // 8 s at 2 samples per second
    ASSERT_EQ(scores.size(), 16u);
    for (std::uint64_t frame = 0; frame < 16; ++frame) {
        // Frame n is sampled at n / 2 s, so KILL must be read at 1.0, 1.5 and 2.0 s and at no
        // other sample.
        const bool kill_shown = frame >= 2 && frame <= 4;
        EXPECT_EQ(test::contains_word(kills[frame], "KILL"), kill_shown) << frame << ": " << kills[frame];
        // Frame 10 is 5.0 s; frame 9, at 4.5 s, must not show the score yet.
        const bool score_shown = frame >= 10;
        EXPECT_EQ(test::contains_word(scores[frame], "42"), score_shown) << frame << ": " << scores[frame];
    }
    for (const auto& e : sink->events()) {
        if (e.name != "trigger-run") continue;
        // frameNum counts samples, not the video's own frames: at two per second, frameNum 3
        // carries timestamp 1.5.
        EXPECT_DOUBLE_EQ(e.payload["timestamp"].get<double>(), e.payload["frameNum"].get<double>() / 2.0);
        EXPECT_TRUE(e.payload["stats"].is_null());
        // The engine's confidence in what it read, 0..1; null where it read nothing.
        const auto& confidence = e.payload.at("confidence");
        // Blanks and newlines alone count as nothing read, so such a value must come with a null
        // confidence.
        const bool read_something = e.payload["value"].get<std::string>().find_first_not_of(" \n") != std::string::npos;
        if (read_something) {
            // Fatal, because get<double>() on null would throw instead of reporting the payload.
            ASSERT_TRUE(confidence.is_number()) << e.payload.dump();
            EXPECT_GE(confidence.get<double>(), 0.0);
            EXPECT_LE(confidence.get<double>(), 1.0);
        } else {
            EXPECT_TRUE(confidence.is_null()) << e.payload.dump();
        }
    }
    // Every result is out before `done`, which comes exactly once and last.
    auto events = sink->events();
    EXPECT_EQ(events.back().name, "done");
    EXPECT_EQ(events.back().payload, true);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.name == "done"; }), 1);

    EXPECT_NE(out.find("Crop function: Crop { left_percent: 2.0, top_percent: 3.0, width_percent: 35.0, "
                       "height_percent: 25.0 }\n"),
              std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 0, true);
    // Gives npos for an absent line. npos is the largest value, so in the order checks below a
    // missing left-hand line fails.
    auto at = [&](const std::string& line) { return out.find(line); };
    ASSERT_NE(at("[tesseract] found traineddata\n"), std::string::npos);
    EXPECT_EQ(out.find("[tesseract] using datapath "), out.rfind("[tesseract] using datapath "))
        << "one engine for both triggers";
    EXPECT_LT(at("[main] Job complete\n"), at("[main] Stopped tesseract thread\n"));
    EXPECT_LT(at("[main] Stopped tesseract thread\n"), at("[main] start_job command exiting\n"));
    EXPECT_EQ(at("[main] Stopped tensorflow thread"), std::string::npos);
}

TEST_F(JobRunner, SamplingRateOfTheRequestReachesThePipeline) {
    auto sink = std::make_shared<RecordingSink>();
    // One sample per second over 8 s gives 8 results, and frameNum then equals the time in
    // seconds.
    ASSERT_TRUE(run(test::job_request(video(), {test::kill_trigger()}, 1.0), sink));
    auto kills = sink->texts_of("kills");
    ASSERT_EQ(kills.size(), 8u);
    EXPECT_TRUE(test::contains_word(kills[1], "KILL"));  // t = 1 s
    for (const auto& e : sink->events()) {
        if (e.name == "trigger-run") {
            EXPECT_DOUBLE_EQ(e.payload["timestamp"].get<double>(), e.payload["frameNum"].get<double>());
        }
    }

    struct Case {
        double requested;
        double used;
    };
    // 0.5 is kept as it is; zero, a negative rate and infinity each fall back to 2 samples per
    // second.
    for (auto c : {Case{0.5, 0.5}, Case{0, 2}, Case{-1, 2}, Case{std::numeric_limits<double>::infinity(), 2}}) {
        JobRequest config;
        config.samples_per_second = c.requested;
        EXPECT_EQ(sampling_rate_of(config), c.used) << c.requested;
    }
}

TEST_F(JobRunner, RequestsThatCannotBuildFailWithoutStartingAJob) {
    struct Case {
        nlohmann::json second_trigger;
        std::string error;
    };
    const Case cases[] = {
        {test::trigger_request("avg", "image-average", 0, 0, 10, 10), "unknown ai type: image-average"},
        {test::trigger_request("shot", "screenshot", 0, 0, 10, 10), "screenshot triggers are no longer supported"},
        {test::trigger_request("Kills", "Tesseract", 0, 0, 10, 10), "unknown ai type: Tesseract"},
    };
    for (const auto& c : cases) {
        auto sink = std::make_shared<RecordingSink>();
        std::string out;
        // The bad trigger follows a good one, so the whole request has to fail on a later entry,
        // with nothing started for the first.
        auto status = run(test::job_request(video(), {test::kill_trigger(), c.second_trigger}), sink, &out);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, c.error);
        EXPECT_TRUE(sink->events().empty());
        EXPECT_EQ(out.find("run_async"), std::string::npos) << "no ffmpeg may start";
        std::lock_guard lock(state.mutex);
        EXPECT_FALSE(state.run);
    }
    // The slot is free for the next valid request.
    auto sink = std::make_shared<RecordingSink>();
    // An empty trigger list is valid and sends done alone. Were the slot still taken, this start
    // would be refused.
    EXPECT_TRUE(run(test::job_request(video(), nlohmann::json::array()), sink));
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].name, "done");
}

TEST_F(JobRunner, EmptyTriggerListAndMissingVideoStillEndWithDone) {
    // A video that cannot be read still ends with done, announced by job-failed.
    const std::string failure =
        "pipeline should complete: \"ffmpeg exited before sending output size. This is likely due to an invalid "
        "input file.\"";
    for (auto input : {video(), (shared_dir->path() / "gone.mp4").string()}) {
        const bool missing = input != video();
        auto sink = std::make_shared<RecordingSink>();
        std::string out;
        // The start succeeds for the missing file as well: that failure travels through the sink,
        // not through the Status.
        ASSERT_TRUE(run(test::job_request(input, nlohmann::json::array()), sink, &out));
        const auto events = sink->events();
        ASSERT_EQ(events.size(), missing ? 2u : 1u);
        if (missing) {
            EXPECT_EQ(events[0].name, "job-failed");
            EXPECT_EQ(events[0].payload, (nlohmann::json{{"error", failure}}));
        }
        EXPECT_EQ(events.back().name, "done");
        EXPECT_EQ(out.find("Stopped"), std::string::npos);
        EXPECT_EQ(out.find("[trigger_thread]"), std::string::npos) << "no worker for an empty list";
    }
    auto sink = std::make_shared<RecordingSink>();
    // The same with a trigger: there is no frame to read, so no trigger-run stands between
    // job-failed and done.
    ASSERT_TRUE(run(test::job_request((shared_dir->path() / "gone.mp4").string(), {test::kill_trigger()}), sink));
    ASSERT_EQ(sink->events().size(), 2u);
    EXPECT_EQ(sink->events()[0].name, "job-failed");
    EXPECT_EQ(sink->events()[1].name, "done");
}

TEST_F(JobRunner, StopDuringAJobEndsItWithDoneAndBlocksNoSecondJob) {
    EXPECT_EQ(stop_job(state).error().message, "no job running");

    auto sink = std::make_shared<RecordingSink>();
    testing::internal::CaptureStdout();
    auto job = run_in_background(test::job_request(long_video(), {test::kill_trigger()}), sink);
    // Without this wait the second start could take the slot first, and the long job would be the
    // one refused.
    wait_until_running();

    auto second = start_job(parse(test::job_request(video(), nlohmann::json::array())),
                            std::make_shared<RecordingSink>(), state, settings());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "A job is already running");

    ASSERT_TRUE(stop_job(state));
    // A successful stop_job is not taken as the end of the job; the future is. The capture is read
    // after it, so the job's last lines are included.
    ASSERT_EQ(job.wait_for(120s), std::future_status::ready);
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(job.get());
    EXPECT_NE(out.find("[main] Received stop command\n"), std::string::npos);
    EXPECT_NE(out.find("[main] Job complete\n"), std::string::npos);
    auto events = sink->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "done");
    // Read to its end, 120 s at 2 samples per second would give 240 results and then done.
    EXPECT_LT(events.size(), 200u) << "the 120 s video was not read to its end";
    EXPECT_EQ(stop_job(state).error().message, "no job running");
}

TEST_F(JobRunner, AStopDropsFramesQueuedForRecognition) {
    // Many text triggers fill the OCR queue at once: a stop must not wait for
    // them to be read.
    nlohmann::json triggers = nlohmann::json::array();
    for (int i = 0; i < 300; ++i) {
        auto trigger = test::kill_trigger();
        trigger["id"] = "kills-" + std::to_string(i);
        triggers.push_back(trigger);
    }
    auto sink = std::make_shared<RecordingSink>();
    testing::internal::CaptureStdout();
    auto job = run_in_background(test::job_request(long_video(), triggers), sink);
    wait_until_running();
    // Waits up to 1200 x 50 ms = 60 s for the first result, so that the stop arrives while
    // recognition is under way.
    for (int i = 0; i < 1200 && sink->events().empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(sink->events().empty()) << "no result within 60 s";
    ASSERT_TRUE(stop_job(state));
    // Counted after stop_job has returned, so results sent before that are not held against the
    // limit below.
    const std::size_t at_stop = sink->events().size();
    ASSERT_EQ(job.wait_for(120s), std::future_status::ready);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(job.get());
    const auto events = sink->events();
    EXPECT_EQ(events.back().name, "done");
    // At most the recognition in progress at the stop, never the queue of 100.
    EXPECT_LE(events.size() - at_stop, 3u);
    for (const auto& event : events) EXPECT_NE(event.name, "job-failed");
}

TEST_F(JobRunner, OcrDataProblemsFailTheJobWithTheEngineText) {
    test::TempDir data;
    auto custom = settings();
    custom.tessdata_path = data.path() / "tessdata";
    auto sink = std::make_shared<RecordingSink>();
    auto missing = run(test::job_request(video(), {test::kill_trigger()}), sink, nullptr, &custom);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message.empty());
    EXPECT_FALSE(std::filesystem::exists(custom.tessdata_path / "eng.traineddata"));

    std::filesystem::create_directories(custom.tessdata_path);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next run opens it.
    std::ofstream(custom.tessdata_path / "eng.traineddata") << "not trained data";
    auto garbage = run(test::job_request(video(), {test::kill_trigger()}), sink, nullptr, &custom);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message, "TessBaseApi failed to initialize");
    // One sink served both runs and stayed empty: these failures come back in the Status alone,
    // with neither job-failed nor done.
    EXPECT_TRUE(sink->events().empty());
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.run);
}

}  // namespace
}  // namespace quill
