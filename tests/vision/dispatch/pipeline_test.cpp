// Runs with the real ffmpeg on videos made at test time.
#include "vision/dispatch/pipeline.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vision/decode/frame_source.h"
#include "support/recording_trigger.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace quill {
namespace {

using test::join_within;
using test::RecordingTrigger;

// GoogleTest builds a new fixture for each test, so each test works in a temporary directory of
// its own and files made by one test are not seen by another.
class PipelineRun : public testing::Test {
protected:
    test::TempDir dir;

    std::string video(double seconds, std::uint32_t width = 160, std::uint32_t height = 120) {
        test::VideoSpec recording;
        recording.width = width;
        recording.height = height;
        recording.seconds = seconds;
        recording.fps = 10;
        // The name is built from the length and the width, for example v4.000000_160.mp4, and a
        // later call in the same test that gives the same name gets the file already there instead
        // of encoding again.
        auto path = dir / ("v" + std::to_string(seconds) + "_" + std::to_string(width) + ".mp4");
        if (!std::filesystem::exists(path)) test::make_test_video(path, recording);
        return path.string();
    }

    // Sets just the decoder path and the input. The sampling rate keeps its default, which the
    // tests that use this helper take to be 2 samples per second, and there are no triggers or
    // completion callback until a test adds them.
    PipelineSettings pipeline_for(const std::string& input) {
        PipelineSettings pipeline;
        pipeline.decode.ffmpeg_path = (test::bin_dir() / "ffmpeg").string();
        pipeline.decode.input = input;
        return pipeline;
    }

    // A stand-in decoder: a script that writes `stderr_text` to its error stream and
    // `stdout_bytes` bytes of output. Only for what a real ffmpeg cannot be made to do.
    std::string fake_ffmpeg(const std::string& stderr_text, std::size_t stdout_bytes) {
        // The name is fixed, so each call overwrites the script of the call before it. A run that
        // uses the old script must have been joined first.
        auto path = dir / "fake-ffmpeg";
        std::ofstream script(path);
        // The text lands inside single quotes as the format string of the shell's printf. It must
        // hold no single quote and no stray percent sign, while backslash escapes in it are
        // expanded by printf. The log is written in full before the first output byte.
        script << "#!/bin/sh\nprintf '" << stderr_text << "' >&2\nhead -c " << stdout_bytes << " /dev/zero\n";
        // Closing flushes the text and gives up the write handle. Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        // A file created through ofstream has no execute permission, so it could not be started
        // without this.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
};

TEST_F(PipelineRun, EveryTriggerSeesEveryFrameInOrderWithTimestamps) {
    auto first = std::make_shared<RecordingTrigger>();
    auto second = std::make_shared<RecordingTrigger>();
    // A counter instead of a flag, so that a second call of the callback would show up in the
    // check at the end.
    int completions = 0;
    auto pipeline = pipeline_for(video(4.0));
    pipeline.triggers.push_back(first);
    pipeline.triggers.push_back(second);
    pipeline.on_complete = std::make_shared<std::function<void()>>([&] { ++completions; });

    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run) << run.error().message;
    // The join comes before anything is read, because the triggers and the callback are filled in
    // while the run is going on.
    EXPECT_TRUE(join_within(**run));

    auto frames = first->frames();
    // This has to be an ASSERT, since frames[3] and frames[7] are indexed further down.
    ASSERT_EQ(frames.size(), 8u);  // 4 s at 2 samples per second
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frame_num, i);
        EXPECT_DOUBLE_EQ(frames[i].timestamp, static_cast<double>(i) / 2.0);
        EXPECT_EQ(frames[i].width, 160u);
        EXPECT_EQ(frames[i].height, 120u);
        // Three bytes per pixel with no padding between rows, 57600 bytes for 160x120.
        EXPECT_EQ(frames[i].rgb().size(), 160u * 120u * 3u);
    }
    EXPECT_DOUBLE_EQ(frames[7].timestamp, 3.5);
    EXPECT_EQ(second->frame_nums(), first->frame_nums());
    // Both triggers were handed the same buffer, not copies.
    EXPECT_EQ(second->frames()[3].pixels.get(), frames[3].pixels.get());
    EXPECT_EQ(completions, 1);
}

// The frame number a clock video shows: bit b of the number is the block of
// columns 4b..4b+3, white for 1 (read at the block's centre, row 4).
std::uint64_t shown_frame_number(const Frame& frame) {
    std::uint64_t number = 0;
    const auto rgb = frame.rgb();
    // Sixteen blocks of 4 columns fill the 64 columns of the clock video. Its highest frame number
    // is 130 * 60 - 1 = 7799, which needs 13 bits, so the upper blocks stay black.
    for (std::uint32_t bit = 0; bit < 16; ++bit) {
        // Skips four whole rows, then moves to the third column of the block, at 3 bytes per
        // pixel. For bit 1 in a picture 64 wide that is (256 + 4 + 2) * 3 = 786, the red byte.
        const std::size_t at = (std::size_t{4} * frame.width + bit * 4 + 2) * 3;
        // Comparing with the middle of the range tolerates blacks and whites that are a little off
        // after colour conversion.
        if (rgb[at] > 128) number |= std::uint64_t{1} << bit;
    }
    return number;
}

TEST_F(PipelineRun, EachSampleShowsThePictureOfItsOwnTime) {
    // 130 s at 60 frames per second, each frame showing its own number in binary.
    const auto clock = dir / "clock.mp4";
    // The expression paints column X of frame N with bit floor(X/4) of N, so columns 4 to 7 hold
    // bit 1. Quantiser 0 and unsubsampled yuv444p keep the narrow blocks sharp enough to be read
    // back after encoding.
    auto made = test::run_process(
        test::bin_dir() / "ffmpeg",
        {"-v", "error", "-f", "lavfi", "-i",
         "color=black:s=64x8:r=60:d=130,format=gray,geq=lum='255*mod(floor(N/pow(2\\,floor(X/4)))\\,2)'", "-c:v",
         "libx264", "-qp", "0", "-pix_fmt", "yuv444p", "-y", clock.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // Down to one sample per 100 s: each sample is the picture on screen at
    // frame_num / rate, within one source frame, and no rate loses the samples.
    const struct {
        double rate;
        std::size_t samples;
    } cases[] = {{2.0, 260}, {0.5, 65}, {0.02, 3}, {0.01, 2}};
    // The expected counts are 130 s times the rate, rounded up, because the sample at time 0
    // counts as well. At 0.02 per second the samples fall at 0, 50 and 100 s, which makes 3; at
    // 0.01 they fall at 0 and 100 s, which makes 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto trigger = std::make_shared<RecordingTrigger>();
        auto pipeline = pipeline_for(clock.string());
        pipeline.decode.sample_rate = c.rate;
        pipeline.triggers.push_back(trigger);
        auto run = run_async(std::move(pipeline));
        ASSERT_TRUE(run);
        EXPECT_TRUE(join_within(**run));
        const auto frames = trigger->frames();
        EXPECT_EQ(frames.size(), c.samples);
        for (const auto& frame : frames) {
            const double time = static_cast<double>(frame.frame_num) / c.rate;
            EXPECT_DOUBLE_EQ(frame.timestamp, time);
            // Turns the number read from the picture into the time at which that source frame
            // starts, at 60 frames per second.
            const double shown = static_cast<double>(shown_frame_number(frame)) / 60.0;
            EXPECT_LE(shown, time + 1e-6) << "sample " << frame.frame_num;
            // Together with the line above, this lets the picture be at most one source frame old
            // and never from the future. For the sample at 2.0 s, numbers 119 and 120 pass while
            // 121 fails. The 1e-6 absorbs rounding, without which 119 / 60 would sit right on the
            // limit.
            EXPECT_GT(shown, time - 1.0 / 60.0 - 1e-6) << "sample " << frame.frame_num;
        }
    }
}

TEST_F(PipelineRun, FractionalSamplingRate) {
    auto trigger = std::make_shared<RecordingTrigger>();
    auto pipeline = pipeline_for(video(6.0));
    pipeline.decode.sample_rate = 0.5;
    pipeline.triggers.push_back(trigger);
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    EXPECT_TRUE(join_within(**run));
    auto frames = trigger->frames();
    // Samples at 0, 2 and 4 s must be there. The count is left open upwards, and the check
    // protects the two indexed reads that follow.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[1].timestamp, 2.0);
    EXPECT_DOUBLE_EQ(frames[2].timestamp, 4.0);
}

TEST_F(PipelineRun, NoTriggersStillReadsToTheEnd) {
    bool completed = false;
    auto pipeline = pipeline_for(video(2.0));
    pipeline.on_complete = std::make_shared<std::function<void()>>([&] { completed = true; });
    // Capturing starts before run_async because its own first line is among the texts checked.
    testing::internal::CaptureStdout();
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    EXPECT_TRUE(join_within(**run));
    // Taken after the join, so the closing messages of the reader threads have to be printed
    // before the join returns.
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(completed);
    EXPECT_NE(out.find("[ffmpeg] Parsed output size from logs: 160x120\n"), std::string::npos);
    // One frame of 160 * 120 * 3 bytes, worked out from the size found in ffmpeg's log.
    EXPECT_NE(out.find("[ffmpeg.stdout] Allocated buffer of size 57600\n"), std::string::npos);
    EXPECT_NE(out.find("[ffmpeg.out] Finished reading from stdout\n"), std::string::npos);
    EXPECT_NE(out.find("[ffmpeg.err] ffmpeg stderr thread exiting\n"), std::string::npos);
    // Searching backwards from position 0 can match nowhere but at the very start, so this checks
    // that the output begins with the text.
    EXPECT_EQ(out.rfind("\n[quilldrake] run_async()\n[debug] ffmpeg command appears below:\n", 0), 0u);
}

TEST_F(PipelineRun, FailingTriggerStopsTheRunAtThatFrame) {
    auto one = std::make_shared<RecordingTrigger>();
    auto two = std::make_shared<RecordingTrigger>();
    auto three = std::make_shared<RecordingTrigger>();
    // Fails on the sixth frame of the 16 that 8 s of video give, well before the input ends, so
    // the stop cannot be mistaken for a normal end.
    two->on_each = [](const Frame& frame) -> Status {
        if (frame.frame_num == 5) return fail("trigger two gave up");
        return {};
    };
    bool completed = false;
    auto pipeline = pipeline_for(video(8.0));
    pipeline.triggers.push_back(one);
    pipeline.triggers.push_back(two);
    pipeline.triggers.push_back(three);
    pipeline.on_complete = std::make_shared<std::function<void()>>([&] { completed = true; });

    testing::internal::CaptureStderr();
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    auto status = join_within(**run);
    auto err = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "pipeline should complete: \"trigger two gave up\"");
    EXPECT_NE(err.find("pipeline should complete: \"trigger two gave up\"\n"), std::string::npos);
    // Triggers run in list order for each frame. Frame 5 reaches the first, then the second, which
    // records it and fails, and so it never gets to the third, whose list ends at 4.
    EXPECT_EQ(one->frame_nums(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(two->frame_nums(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(three->frame_nums(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    // A failed run skips the completion callback, unlike a run that is stopped on request.
    EXPECT_FALSE(completed);
}

TEST_F(PipelineRun, EarlyFailureEndsAnFfmpegThatIsStillWriting) {
    // A long, large video: ffmpeg has far more to write than the pipe holds.
    auto trigger = std::make_shared<RecordingTrigger>();
    trigger->on_each = [](const Frame&) -> Status { return fail("stop here"); };
    // At 2 samples per second this is about 240 frames of 640 * 360 * 3 = 691200 bytes. Once
    // nobody reads, ffmpeg would block on the full pipe, so the join can only return if the run
    // ends the process or closes the pipe.
    auto pipeline = pipeline_for(video(120.0, 640, 360));
    pipeline.triggers.push_back(trigger);
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    EXPECT_FALSE(join_within(**run, std::chrono::seconds(30)));
    // The frame whose trigger failed is recorded, and no further one is delivered.
    EXPECT_EQ(trigger->frames().size(), 1u);
}

TEST_F(PipelineRun, StopInTheMiddleEndsNormally) {
    auto trigger = std::make_shared<RecordingTrigger>();
    bool completed = false;
    auto pipeline = pipeline_for(video(120.0));
    pipeline.triggers.push_back(trigger);
    pipeline.on_complete = std::make_shared<std::function<void()>>([&] { completed = true; });
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    RunHandle* handle = run->get();
    // The result of request_stop becomes the trigger's own result, so a stop that could not be
    // sent would fail the run. The lambda is mutable because it changes its own copy of sent.
    trigger->on_each = [handle, sent = false](const Frame& frame) mutable -> Status {
        if (frame.frame_num == 3 && !sent) {
            sent = true;
            return handle->request_stop();
        }
        return {};
    };
    EXPECT_TRUE(join_within(**run));
    EXPECT_TRUE(completed);
    // Frames 0 to 3 were delivered before the stop was asked for. Frames already on their way may
    // still arrive, so there is no exact count, but all 240 would mean that the stop had no
    // effect.
    EXPECT_GE(trigger->frames().size(), 4u);
    EXPECT_LT(trigger->frames().size(), 240u);
}

TEST_F(PipelineRun, StopAfterFfmpegExitedReportsTheSystemError) {
    auto pipeline = pipeline_for(video(1.0));
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    EXPECT_TRUE(join_within(**run));
    // The handle stays usable after the join. "Broken pipe" is the system's text for writing to a
    // pipe with no reader left, and getting it back as an error also shows that SIGPIPE did not
    // end the test process.
    auto status = (*run)->request_stop();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Broken pipe");
}

TEST_F(PipelineRun, InputsFfmpegCannotReadFailTheRunWithAClearText) {
    auto not_a_video = dir / "notes.mp4";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // ffmpeg opens the file.
    std::ofstream(not_a_video) << "these are not video frames";
    // A name that is not valid UTF-8 also puts invalid UTF-8 into ffmpeg's log.
    const std::string inputs[] = {(dir / "missing.mp4").string(), not_a_video.string(),
                                  (dir / "caf\xff.mp4").string()};
    for (const auto& input : inputs) {
        auto trigger = std::make_shared<RecordingTrigger>();
        auto pipeline = pipeline_for(input);
        pipeline.triggers.push_back(trigger);
        auto run = run_async(std::move(pipeline));
        // Starting succeeds even for a bad input, because the process itself can be launched. The
        // failure comes out of the join, with the same text for all three inputs.
        ASSERT_TRUE(run) << input;
        auto status = join_within(**run);
        ASSERT_FALSE(status) << input;
        EXPECT_EQ(status.error().message,
                  "pipeline should complete: \"ffmpeg exited before sending output size. This is likely due to an "
                  "invalid input file.\"");
        EXPECT_TRUE(trigger->frames().empty());
    }
}

TEST_F(PipelineRun, MissingDecoderFailsToStart) {
    auto pipeline = pipeline_for(video(1.0));
    pipeline.decode.ffmpeg_path = (dir / "no-such-ffmpeg").string();
    auto run = run_async(std::move(pipeline));
    // With no program to execute, the error comes from run_async itself and there is no handle to
    // join.
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "No such file or directory");
}

TEST_F(PipelineRun, PartialLastFrameIsDroppedAndSizeWithoutFramesSucceeds) {
    // The shell's printf turns \047 into a single quote and \n into a line break. A literal quote
    // would end the quoted string in the script.
    const std::string log = "Output #0, rawvideo, to \\047pipe:1\\047:\\n  Stream #0:0: Video: rawvideo, rgb24, 4x2, 2 fps\\n";
    struct Case {
        std::size_t bytes;
        std::size_t frames;
    };
    // A 4x2 frame takes 4 * 2 * 3 = 24 bytes. With 58 bytes two frames are delivered and the
    // remaining 10 bytes are dropped without an error. With 0 bytes the size is known but no frame
    // follows, and the run still completes.
    for (auto c : {Case{0, 0}, Case{24 * 2 + 10, 2}, Case{24 * 3, 3}}) {
        auto trigger = std::make_shared<RecordingTrigger>();
        bool completed = false;
        PipelineSettings pipeline;
        pipeline.decode.ffmpeg_path = fake_ffmpeg(log, c.bytes);
        pipeline.triggers.push_back(trigger);
        pipeline.on_complete = std::make_shared<std::function<void()>>([&] { completed = true; });
        auto run = run_async(std::move(pipeline));
        ASSERT_TRUE(run);
        EXPECT_TRUE(join_within(**run)) << c.bytes;
        EXPECT_EQ(trigger->frames().size(), c.frames) << c.bytes;
        EXPECT_TRUE(completed) << c.bytes;
    }
}

// A width of 0 makes a frame 0 bytes long, so reading frame by frame would never use up the 1000
// bytes waiting in the pipe. The size has to be refused before reading starts.
TEST_F(PipelineRun, ZeroSizeFromTheLogFailsInsteadOfSpinning) {
    PipelineSettings pipeline;
    pipeline.decode.ffmpeg_path =
        fake_ffmpeg("Output #0, rawvideo:\\n  Stream #0:0: Video: rawvideo, rgb24, 0x2, 2 fps\\n", 1000);
    auto run = run_async(std::move(pipeline));
    ASSERT_TRUE(run);
    auto status = join_within(**run);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("unusable output size 0x2"), std::string::npos);
}

}  // namespace
}  // namespace quill
