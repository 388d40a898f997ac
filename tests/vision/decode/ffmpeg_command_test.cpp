/*
 * Pins the text going to ffmpeg and the text read back from it. One half checks the argument list
 * built from DecodeSettings and its quoted form for the log; the other feeds single log lines to
 * the parsers for frame size and frame rate. The size parser has three outcomes: a size, no size
 * on this line, or an error for a size that cannot be used. The tests therefore check the outer
 * result before looking inside it.
 */
#include "vision/decode/ffmpeg_command.h"
#include "vision/decode/frame_rate_probe.h"

#include <gtest/gtest.h>

#include "vision/decode/decode_settings.h"

namespace quill {
namespace {

TEST(DecodeArguments, ExactListWithAndWithoutInputFormat) {
    // The sample rate is left unset, so the expected fps=2 also pins its default.
    DecodeSettings pipeline;
    pipeline.input = "/videos/a b.mp4";
    // The input always as a local file; each sample the picture at or before its time.
    const std::vector<std::string> expected = {"-hwaccel", "auto", "-i", "file:/videos/a b.mp4", "-filter:v",
                                               "fps=2:round=up",
                                               "-vsync", "drop", "-f", "rawvideo", "-pix_fmt", "rgb24", "-an", "-y",
                                               "pipe:1"};
    EXPECT_EQ(decode_arguments(pipeline), expected);

    pipeline.input_format = "matroska";
    pipeline.sample_rate = 0.5;
    auto with_format = decode_arguments(pipeline);
    // The 15 arguments above plus "-f matroska". The pair must stand before "-i", since ffmpeg
    // applies options to the next file named; this moves the input to index 5 and the filter to
    // index 7.
    ASSERT_EQ(with_format.size(), 17u);
    EXPECT_EQ(with_format[2], "-f");
    EXPECT_EQ(with_format[3], "matroska");
    EXPECT_EQ(with_format[4], "-i");
    EXPECT_EQ(with_format[7], "fps=0.5:round=up");

    // Names that ffmpeg would otherwise take for its standard input or a network
    // address stay local file names.
    for (const std::string name : {"-", "pipe:0", "http://example.com/v.mp4", "relative.mp4"}) {
        // input_format is still set from above, which is why the input is looked up at index 5.
        pipeline.input = name;
        EXPECT_EQ(decode_arguments(pipeline)[5], "file:" + name);
    }
}

TEST(DecodeArguments, SkippingNonReferenceFramesIsAnInputOption) {
    DecodeSettings settings;
    settings.input = "v.mp4";
    settings.skip_non_reference_frames = true;
    const auto args = decode_arguments(settings);
    // Six arguments reach just past the input, so this shows that the skip option comes before
    // "-i". Placed after it, ffmpeg would not apply it to decoding this input.
    const std::vector<std::string> head(args.begin(), args.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"-hwaccel", "auto", "-skip_frame", "noref", "-i", "file:v.mp4"}));
    // The logged command shows it.
    EXPECT_NE(format_command("ffmpeg", args).find("-skip_frame \"noref\""), std::string::npos);
}

// An argument with a leading dash starts a new continued line, and other arguments are quoted on
// the current one. So "pipe:1" lands beside "-y", although "-y" takes no value. Backslashes inside
// the quotes are doubled.
TEST(FormatCommand, OptionsOnContinuedLinesAndQuotedValues) {
    EXPECT_EQ(format_command("ffmpeg", {"-i", "C:\\v.mp4", "-y", "pipe:1"}),
              "ffmpeg \\\n\t-i \"C:\\\\v.mp4\" \\\n\t-y \"pipe:1\"");
}

TEST(QuoteDebug, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"esc\x1b", "\"esc\\u{1b}\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_debug(c.in), c.out) << c.in;
}

TEST(ParseOutputSize, FindsTheFrameSizeOnStreamLines) {
    struct Case {
        std::string line;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    const Case cases[] = {
        // ffmpeg's own raw-video output line.
        {"  Stream #0:0: Video: rawvideo (RGB[24] / 0x18424752), rgb24(pc, gbr/unknown/unknown, progressive), "
         "1920x1080 [SAR 1:1 DAR 16:9], q=2-31, 99532 kb/s, 2 fps, 2 tbn",
         std::pair{1920u, 1080u}},
        // A codec tag with digits followed by ')' is skipped; the last candidate wins.
        {"  Stream #0:0(und): Video: h264 (avc1 / 0x31637661), yuv420p, 640x480, 2 fps ", std::pair{640u, 480u}},
        {"  Stream #0:0: Video: rawvideo, rgb24, 3840x2160, 1 fps", std::pair{3840u, 2160u}},
        {"  Stream #0:1: Audio: aac, 48000 Hz, stereo, fltp", std::nullopt},
        {"Stream #0:0: Video: rawvideo, rgb24, 320x240, 2 fps", std::nullopt},  // needs the two leading spaces
        {"frame=   10 fps=0.0 q=-0.0 size=    2250kB", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_output_size(c.line);
        // Lines without a size must still succeed: the outer result is true and the optional
        // inside it is empty. An error here would mean an unusable size.
        ASSERT_TRUE(parsed) << c.line;
        ASSERT_EQ(parsed->has_value(), c.size.has_value()) << c.line;
        if (c.size) {
            EXPECT_EQ((*parsed)->width, c.size->first) << c.line;
            EXPECT_EQ((*parsed)->height, c.size->second) << c.line;
        }
    }
}

TEST(ParseOutputSize, AnOverlyCostlyLineIsSkippedAndSaidSo) {
    // "Stream" and "Video:" again and again, and never a size followed by a space:
    // each start of the pattern backtracks over the rest of the line.
    std::string line;
    // Each piece is 20 bytes, so 3000 of them make the 60000 bytes named in the expected message.
    for (int i = 0; i < 3000; ++i) line += "  Stream Video: 1x1;";
    testing::internal::CaptureStderr();
    auto parsed = parse_output_size(line);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->has_value());
    EXPECT_EQ(logged, "[ffmpeg] gave up searching a log line of 60000 bytes for the frame size (too costly); "
                      "the line is skipped\n");
}

TEST(ParseOutputSize, RefusesSizesThatCannotMakeFrames) {
    // Zero in either dimension leaves no pixels. 4294967296 is 2^32, one more than a 32-bit width
    // can hold, and the last height does not fit even in 64 bits. Each is an error that quotes the
    // size, not a line passed over as having none.
    for (std::string size : {"0x1080", "1920x0", "4294967296x1080", "1920x99999999999999999999"}) {
        auto parsed = parse_output_size("  Stream #0:0: Video: rawvideo, rgb24, " + size + ", 2 fps");
        ASSERT_FALSE(parsed) << size;
        EXPECT_NE(parsed.error().message.find(size), std::string::npos) << parsed.error().message;
    }
}

TEST(ParseFrameRate, ReadsTheVideoStreamsRateAsFfmpegPrintsIt) {
    struct Case {
        std::string line;
        std::optional<double> rate;
    };
    // With 25 fps and 50 tbr the result is 50, and tbr alone is enough when fps is missing. A "k"
    // suffix multiplies by 1000, so 1k gives 1000. The attached picture's 90k tbr, a tbn alone, an
    // audio stream and a title that merely contains "30 fps" all give no rate.
    const Case cases[] = {
        {"  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 640x360, "
         "41 kb/s, 10 fps, 10 tbr, 10240 tbn (default)",
         10.0},
        {"  Stream #0:0: Video: h264, yuv420p, 1920x1080, 29.97 fps, 29.97 tbr, 1k tbn", 29.97},
        {"  Stream #0:0: Video: vp9, yuv420p, 1280x720, SAR 1:1 DAR 16:9, 25 fps, 50 tbr, 1k tbn", 50.0},
        {"  Stream #0:0: Video: rawvideo, rgb24, 320x240, 1k fps, 1k tbr, 1k tbn", 1000.0},
        {"  Stream #0:0: Video: h264, yuv420p, 320x240, 59.94 tbr, 90k tbn", 59.94},  // no average rate
        {"  Stream #0:1: Video: mjpeg (Baseline), yuvj420p, 600x600, 90k tbr, 90k tbn (attached pic)", std::nullopt},
        {"  Stream #0:1(und): Audio: aac (LC), 48000 Hz, stereo, fltp, 128 kb/s (default)", std::nullopt},
        {"  Stream #0:0: Video: h264, yuv420p, 320x240, 1200k tbn", std::nullopt},
        {"      title           : 30 fps", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_frame_rate(c.line), c.rate) << c.line;
    }
}

}  // namespace
}  // namespace quill
