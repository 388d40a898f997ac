// The adaptive threshold on semi-transparent digits over a moving, many-coloured
// background (grey blobs drifting under the text), read by the real engine: what a single colour
// cannot separate, text lighter (or darker) than its surroundings can.
#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vision/imaging/adaptive_threshold.h"
#include "vision/imaging/imaging.h"
#include "ocr_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::trimmed;
using Adaptive = AdaptiveThresholdFilter;

constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 270;
// The score's box: x 150..390, y 100..160 of 480 x 270.
const Crop kScoreRegion{150.0 / 4.8, 100.0 / 2.7, 240.0 / 4.8, 60.0 / 2.7};

const RecognitionHints kDigits{.characters = "0123456789", .layout = TextLayout::Line};

// The score in `colour` (semi-transparent) over grey blobs that drift and whose
// brightness spans the text's own: no single colour tells text from background.
Frame score_frame(const std::string& colour, double seconds) {
    test::TempDir dir;
    const auto raw = dir / "frame.rgb";
    const std::string background = "color=c=gray:size=480x270:rate=30:duration=2,format=gray,"
                                   "geq=lum='128+70*sin(X/29+T*4)*cos(Y/19-T*3)',format=yuv420p";
    const std::string text = "drawtext=fontfile='" + test::test_font_file() +
                             "':text='4072815':x=160:y=108:fontsize=40:fontcolor=" + colour;
    const auto outcome = test::run_process(
        test::bin_dir() / "ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", background, "-vf", text, "-ss",
         std::to_string(seconds), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()},
        {}, std::chrono::seconds(60));
    if (outcome.exit_code != 0) throw std::runtime_error("ffmpeg could not make the frame: " + outcome.err);
    const std::string data = test::read_file(raw);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pixels = std::make_shared<const PixelBytes>(data.begin(), data.end());
    if (frame.pixels->size() != std::size_t{kWidth} * kHeight * 3) throw std::runtime_error("unexpected frame size");
    return frame;
}

std::string read_score(const Frame& frame, const std::optional<RegionFilter>& filter) {
    auto prepared = prepare_for_ocr(frame, kScoreRegion, filter);
    if (!prepared) return "error: " + prepared.error().message;
    auto read = test::shared_engine()->recognise(*prepared, &kDigits);
    return read ? trimmed(read->text) : "error: " + read.error().message;
}

TEST(AdaptiveThresholdTest, ReadsSemiTransparentDigitsOverAMovingBackground) {
    struct Case {
        const char* name;
        const char* colour;
        Adaptive filter;
    };
    const Case cases[] = {
        {"lighter, sauvola", "white@0.5", Adaptive{.text = Adaptive::Text::Lighter, .method = Adaptive::Method::Sauvola, .k = 0.34}},
        {"darker, sauvola", "black@0.5", Adaptive{.text = Adaptive::Text::Darker, .method = Adaptive::Method::Sauvola, .k = 0.34}},
    };
    int colour_threshold_right = 0;
    for (const double seconds : {0.2, 0.9, 1.6}) {
        // The best single colour for the light text, its own grey at 50% over mid-grey.
        colour_threshold_right += read_score(score_frame("white@0.5", seconds), RegionFilter(ThresholdFilter{192, 192, 192, 12})) == "4072815";
    }
    EXPECT_LT(colour_threshold_right, 3) << "the colour threshold read every frame: the background is too easy";
    // (Otsu per tile misreads two of the three light frames: its tiles either
    // hold only background or split a digit; Sauvola's window slides.)
    for (const Case& c : cases) {
        for (const double seconds : {0.2, 0.9, 1.6}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(seconds));
            EXPECT_EQ(read_score(score_frame(c.colour, seconds), RegionFilter(c.filter)), "4072815");
        }
    }
}

TEST(AdaptiveThresholdTest, TextOnTheChosenSideIsBlackAndTheRestWhite) {
    // A 40 x 40 mid-grey square with a brighter bar and a darker bar.
    PixelImage image;
    image.width = 40;
    image.height = 40;
    image.pixels.assign(40 * 40 * 4, 128);
    const auto paint = [&](std::uint32_t x1, std::uint32_t x2, std::uint8_t level) {
        for (std::uint32_t y = 10; y < 30; ++y) {
            for (std::uint32_t x = x1; x < x2; ++x) {
                for (int channel = 0; channel < 3; ++channel) image.pixels[(y * 40 + x) * 4 + channel] = level;
            }
        }
    };
    paint(8, 12, 200);   // lighter
    paint(28, 32, 50);   // darker
    const auto at = [](const PixelImage& out, std::uint32_t x, std::uint32_t y) { return out.pixels[(y * 40 + x) * 4]; };
    for (const auto method : {Adaptive::Method::Sauvola, Adaptive::Method::Otsu}) {
        SCOPED_TRACE(method == Adaptive::Method::Sauvola ? "sauvola" : "otsu");
        const PixelImage lighter = apply_adaptive_threshold(image, {.text = Adaptive::Text::Lighter, .method = method, .window_percent = 50});
        const PixelImage darker = apply_adaptive_threshold(image, {.text = Adaptive::Text::Darker, .method = method, .window_percent = 50});
        ASSERT_EQ(lighter.pixels.size(), image.pixels.size());
        EXPECT_EQ(at(lighter, 10, 20), 0);
        EXPECT_EQ(at(lighter, 30, 20), 255);
        EXPECT_EQ(at(darker, 30, 20), 0);
        EXPECT_EQ(at(darker, 10, 20), 255);
        for (std::size_t i = 3; i < lighter.pixels.size(); i += 4) ASSERT_EQ(lighter.pixels[i], 255);
    }
}

TEST(AdaptiveThresholdTest, OddSizesAndSettingsNeverFail) {
    // Tiny and empty images, windows larger than the image, NaN settings: a
    // same-sized black-and-white image, never a failure.
    for (const auto& [width, height] : {std::pair{0u, 0u}, std::pair{1u, 1u}, std::pair{2u, 50u}, std::pair{3u, 3u},
                                       std::pair{200u, 32u}}) {
        PixelImage image;
        image.width = width;
        image.height = height;
        image.pixels.assign(std::size_t{width} * height * 4, 90);
        for (const auto method : {Adaptive::Method::Sauvola, Adaptive::Method::Otsu}) {
            for (const double window : {1.0, 100.0, 1e9, std::nan("")}) {
                const PixelImage out = apply_adaptive_threshold(
                    image, {.text = Adaptive::Text::Darker, .method = method, .window_percent = window, .k = std::nan("")});
                ASSERT_EQ(out.width, width);
                ASSERT_EQ(out.height, height);
                ASSERT_EQ(out.pixels.size(), image.pixels.size());
                for (std::size_t i = 0; i < out.pixels.size(); ++i) {
                    ASSERT_TRUE(out.pixels[i] == 0 || out.pixels[i] == 255) << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quill
