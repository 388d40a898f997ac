// The error-stream reader over a real pipe, fed with log text as ffmpeg writes it.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "vision/decode/frame_source.h"
#include "common/platform/fd.h"

namespace quill {
namespace {

// What one run of the reader left behind. There are two levels in size: it is empty when the
// channel closed without a message, and a message that is present can itself be an error instead
// of a size.
struct ReaderRun {
    std::optional<SizeMessage> size;
    std::string out;
    std::string err;
};

// Plays ffmpeg's part: a thread writes the log into a pipe and closes it, while the reader runs on
// the calling thread with both standard streams captured.
ReaderRun read_log(const std::string& log) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Fd read_end(fds[0]);
    // Writing from a second thread lets the reader drain the pipe meanwhile, so a log larger than
    // the pipe's capacity cannot block the test. The thread owns the write end; closing it gives
    // the reader the end of file.
    std::thread writer([fd = fds[1], log] {
        [[maybe_unused]] auto n = ::write(fd, log.data(), log.size());
        ::close(fd);
    });
    auto [sender, receiver] = make_size_channel();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto status = read_ffmpeg_stderr(read_end.get(), std::move(sender));
    ReaderRun run;
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    writer.join();
    EXPECT_TRUE(status);
    run.size = receiver.receive();
    return run;
}

// Its stream line carries a well-formed 640x480, so a reader that ignored the output marker would
// report that size.
const std::string kInputSection =
    "Input #0, mov,mp4, from 'in.mp4':\n"
    "  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 640x480, 60 fps\n";

TEST(FfmpegStderr, TakesTheFirstSizeAfterTheOutputMarkerOnly) {
    auto run = read_log(kInputSection +
                        "Output #0, rawvideo, to 'pipe:1':\n"
                        "  Stream #0:0(und): Video: rawvideo (RGB[24] / 0x18424752), rgb24, 320x240, q=2-31, 2 fps\n"
                        "  Stream #0:1: Video: rawvideo, rgb24, 999x999, 2 fps\n");
    // The first test is for a message, the second for a size inside it. The 320x240 must win over
    // both the earlier 640x480 and the later 999x999.
    ASSERT_TRUE(run.size && *run.size);
    EXPECT_EQ((*run.size)->width, 320u);
    EXPECT_EQ((*run.size)->height, 240u);
    EXPECT_NE(run.out.find("[ffmpeg.err] Output #0, rawvideo, to 'pipe:1':\n"), std::string::npos);
    EXPECT_NE(run.out.find("[ffmpeg.err] ffmpeg stderr thread exiting\n"), std::string::npos);
}

// The marker line only switches the search on for the lines after it, so its own 1280x720 does not
// count.
TEST(FfmpegStderr, SizeOnTheOutputLineItselfOrOnlyOnInputLinesIsNotTaken) {
    auto run = read_log(kInputSection + "Output #0, rawvideo 1280x720 , to 'pipe:1':\n");
    EXPECT_FALSE(run.size.has_value()) << "closed channel expected";
}

TEST(FfmpegStderr, InvalidUtf8LineIsReportedAndSkipped) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8. That line is dropped whole, including
    // its 111x222, and reading goes on; the next line still yields 64x48 although it ends in \r\n.
    auto run = read_log("Output #0, rawvideo, to 'pipe:1':\n"
                        "  Stream #0:0: Video: rawvideo \xff\xfe 111x222, 2 fps\n"
                        "  Stream #0:0: Video: rawvideo, rgb24, 64x48, 2 fps\r\n");
    ASSERT_TRUE(run.size && *run.size);
    EXPECT_EQ((*run.size)->width, 64u);
    EXPECT_EQ((*run.size)->height, 48u);
    EXPECT_EQ(run.err,
              "[ffmpeg.err] Error reading ffmpeg stderr: stream did not contain valid UTF-8\n"
              "[ffmpeg.err] Attempting to continue reading next line.\n");
    EXPECT_EQ(run.out.find("111x222"), std::string::npos);
}

TEST(FfmpegStderr, UnusableSizeIsSentAsAnError) {
    auto run = read_log("Output #0, rawvideo, to 'pipe:1':\n  Stream #0:0: Video: rawvideo, rgb24, 0x48, 2 fps\n");
    // The message arrives but holds an error, since a width of 0 is refused. This differs from the
    // closed channel above, where nothing arrives.
    ASSERT_TRUE(run.size.has_value());
    EXPECT_FALSE(*run.size);
}

}  // namespace
}  // namespace quill
