// Recognition hints (character set, text layout) with the real engine: what they
// change, that they last for one recognition only on the shared engine, and the
// score counter of a real game recording read with them.
#include <atomic>
#include <cctype>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ocr_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::shared_engine;
using test::trimmed;

const RecognitionHints kDigitsOnOneLine{"0123456789", TextLayout::Line};

bool has_letters(const std::string& text) {
    for (unsigned char c : text) {
        if (std::isalpha(c)) return true;
    }
    return false;
}

std::string read(const Frame& frame, const Crop& crop, const std::optional<RecognitionHints>& hints) {
    auto image = prepare_for_ocr(frame, crop, test::kWhiteText);
    auto text = shared_engine()->recognise(*image, hints ? &*hints : nullptr);
    return text ? text->text : "error: " + text.error().message;
}

// "HEADSHOT" above "ROUND 7", both in one region.
const Frame& two_line_frame() {
    static const Frame frame = [] {
        test::TextOverlay top{"HEADSHOT", 0, 1e9, 40, 40, 40, "white", ""};
        test::TextOverlay bottom{"ROUND 7", 0, 1e9, 40, 110, 40, "white", ""};
        return test::render_text_frame({top, bottom}, 640, 360);
    }();
    return frame;
}
const Crop kTwoLines{20.0 / 6.4, 20.0 / 3.6, 320.0 / 6.4, 150.0 / 3.6};

TEST(RecognitionHintsTest, CharacterSetAndLayoutNarrowWhatTheEngineReturns) {
    // Without hints: both words, both lines.
    EXPECT_EQ(trimmed(read(test::hud_frame(), test::round_crop(), std::nullopt)), "ROUND 7");
    EXPECT_EQ(trimmed(read(two_line_frame(), kTwoLines, std::nullopt)), "HEADSHOT\nROUND 7");
    EXPECT_EQ(trimmed(read(two_line_frame(), kTwoLines, RecognitionHints{"", TextLayout::Auto})), "HEADSHOT\nROUND 7");
    EXPECT_EQ(trimmed(read(two_line_frame(), kTwoLines, RecognitionHints{"", TextLayout::Block})), "HEADSHOT\nROUND 7");

    // Digits only: no letter can come back, the digit still does.
    const std::string digits = read(test::hud_frame(), test::round_crop(), RecognitionHints{"0123456789", TextLayout::Auto});
    EXPECT_FALSE(has_letters(digits)) << digits;
    EXPECT_THAT(digits, ::testing::HasSubstr("7"));

    // One line: the engine no longer looks for a second line.
    const std::string line = trimmed(read(two_line_frame(), kTwoLines, RecognitionHints{"", TextLayout::Line}));
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST(RecognitionHintsTest, HintsLastOneRecognitionOnTheSharedEngine) {
    // One trigger with hints and one without, on two threads, on one engine: the
    // one without hints always reads what it reads alone.
    const std::string alone = read(two_line_frame(), kTwoLines, std::nullopt);
    ASSERT_EQ(trimmed(alone), "HEADSHOT\nROUND 7");
    std::atomic<int> wrong_plain{0};
    std::atomic<int> letters_with_hints{0};
    std::thread hinted([&] {
        for (int i = 0; i < 6; ++i) {
            if (has_letters(read(test::hud_frame(), test::round_crop(), kDigitsOnOneLine))) ++letters_with_hints;
        }
    });
    for (int i = 0; i < 6; ++i) {
        if (read(two_line_frame(), kTwoLines, std::nullopt) != alone) ++wrong_plain;
    }
    hinted.join();
    EXPECT_EQ(wrong_plain.load(), 0);
    EXPECT_EQ(letters_with_hints.load(), 0);
}

// One RGB frame of a committed recording, at `seconds`.
Frame recorded_frame(const std::filesystem::path& video, double seconds, std::uint32_t width, std::uint32_t height) {
    const auto outcome = test::run_process(test::bin_dir() / "ffmpeg",
                                           {"-hide_banner", "-loglevel", "error", "-ss", std::to_string(seconds), "-i",
                                            video.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                           {}, std::chrono::seconds(60));
    if (outcome.exit_code != 0 || outcome.out.size() != std::size_t{width} * height * 3) {
        throw std::runtime_error("could not decode " + video.string() + ": " + outcome.err);
    }
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::make_shared<const PixelBytes>(outcome.out.begin(), outcome.out.end());
    return frame;
}

TEST(RecognitionHintsTest, ReadsTheScoreBoxOfARecordedGameAsDigits) {
    // The followed player's score box in the OpenArena recording (the shipped
    // configuration's region), at moments when the game's log says it held a value.
    const auto video = test::source_dir() / "tests" / "games" / "openarena-dm4.mp4";
    const Crop score_box{88.0, 84.7, 5.2, 3.9};
    const ThresholdFilter white{255, 255, 255, 40};
    const RecognitionHints digits{"0123456789-", TextLayout::Auto};
    struct Case {
        double seconds;
        const char* score;
    };
    for (const Case& c : {Case{17.0, "3"}, Case{41.0, "6"}, Case{54.5, "10"}, Case{62.0, "9"}}) {
        SCOPED_TRACE(c.seconds);
        auto image = prepare_for_ocr(recorded_frame(video, c.seconds, 1280, 720), score_box, white);
        auto text = shared_engine()->recognise(*image, &digits);
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(trimmed(text->text), c.score);
    }
}

}  // namespace
}  // namespace quill
