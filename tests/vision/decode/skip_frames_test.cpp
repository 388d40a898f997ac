// Skipping non-reference pictures: every sample is still a picture of the video,
// bit for bit, taken at most a few source frames before the one a full decode
// samples. Runs real ffmpeg on moving test pictures, where a decoder that skips a
// picture others refer to shows as pictures found nowhere in the full decode.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_video.h"
#include "vision/decode/decode_settings.h"
#include "vision/decode/ffmpeg_command.h"

namespace quill {
namespace {

constexpr int kWidth = 192, kHeight = 108, kFps = 60;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

// One hash per raw RGB frame of ffmpeg's output, in output order.
std::vector<std::size_t> frame_hashes(const std::vector<std::string>& args) {
    const auto outcome = test::run_process("ffmpeg", args, {}, std::chrono::minutes(2));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    std::vector<std::size_t> hashes;
    for (std::size_t at = 0; at + kFrameBytes <= outcome.out.size(); at += kFrameBytes) {
        hashes.push_back(std::hash<std::string_view>{}(std::string_view(outcome.out).substr(at, kFrameBytes)));
    }
    return hashes;
}

TEST(SkipNonReferenceFrames, SamplesArePicturesOfTheVideoAtMostAFewFramesEarly) {
    test::TempDir dir;
    struct Case {
        std::string name, codec, file;
        std::vector<std::string> encoder_args;
    };
    const Case cases[] = {
        // Referenced B-frames (b-pyramid, 3 reference frames): skipping every
        // B-frame corrupts the P-frames that follow.
        {"H.264, x264 defaults", "libx264", "x264.mp4", {}},
        {"H.264, B-frames never referenced", "libx264", "x264-flat.mp4", {"-x264-params", "b-pyramid=none"}},
        {"HEVC, x265 defaults", "libx265", "x265.mp4", {"-x265-params", "log-level=error"}},
        {"MPEG-2 in TS, two B-frames", "mpeg2video", "m2.ts", {"-bf", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VideoSpec video;
        video.width = kWidth;
        video.height = kHeight;
        video.fps = kFps;
        video.seconds = 4.0;
        video.codec = c.codec;
        video.encoder_args = c.encoder_args;
        const auto path = test::make_test_video(dir / c.file, video);

        // Every picture of the video, in display order.
        std::unordered_map<std::size_t, long> index_of;
        const auto all = frame_hashes({"-v", "error", "-i", path.string(), "-fps_mode", "passthrough", "-f",
                                       "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
        ASSERT_EQ(all.size(), 4u * kFps);
        for (std::size_t i = 0; i < all.size(); ++i) index_of.emplace(all[i], static_cast<long>(i));

        DecodeSettings settings;
        settings.input = path.string();
        settings.sample_rate = 2;
        const auto full = frame_hashes(decode_arguments(settings));
        settings.skip_non_reference_frames = true;
        const auto fast = frame_hashes(decode_arguments(settings));
        ASSERT_EQ(fast.size(), full.size());
        for (std::size_t k = 0; k < fast.size(); ++k) {
            SCOPED_TRACE("sample " + std::to_string(k));
            ASSERT_TRUE(index_of.count(full[k]));
            ASSERT_TRUE(index_of.count(fast[k])) << "a picture the full decode never shows";
            const long shift = index_of[full[k]] - index_of[fast[k]];
            EXPECT_GE(shift, 0);
            EXPECT_LE(shift, 3) << "source frames earlier than the full decode's sample";
        }
    }
}

}  // namespace
}  // namespace quill
