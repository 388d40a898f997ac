// The CIE L*a*b* conversion, the asymmetric CIE94 distance and the threshold filter.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "test_images.h"
#include "vision/imaging/threshold.h"

namespace quill {
namespace {

using test::make_image;
using test::pixel_at;

// Pins down colour thresholding from the bottom up: first the Lab conversion, then the distance
// between two Lab colours, then the filter that turns pixels black or white by comparing that
// distance with a threshold. The first two are checked against fixed numbers. The filter is
// checked on uniform images with known outcomes, and then on a random image where the already
// checked conversion and distance functions serve as the reference.
TEST(RgbToLabTest, MatchesIndependentlyComputedValues) {
    // Expected values computed separately (Python) from the sRGB/D65 formulas.
    struct Case {
        std::uint8_t r, g, b;
        double l, a, b_star;
    };
    // White does not land on exactly zero a and b: the expected values are about 0.005 and -0.010.
    // With a tolerance of 1e-9, a conversion that snaps greys to zero chroma fails here.
    for (const Case c : {Case{255, 255, 255, 100.0, 0.00526049995830391, -0.010408184525267927},
                         Case{0, 0, 0, 0.0, 0.0, 0.0},
                         Case{255, 0, 0, 53.23288178584245, 80.10930952982204, 67.22006831026425},
                         Case{0, 255, 0, 87.73703347354422, -86.18463649762525, 83.18116474777854},
                         Case{0, 0, 255, 32.302586667249486, 79.19666178930935, -107.8636810449517},
                         Case{128, 64, 200, 41.88550123920237, 53.534462105091855, -60.368157854970036},
                         Case{1, 2, 3, 0.5098530332058502, -0.12233979277151419, -0.4707947437595339}}) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        const Lab lab = rgb_to_lab(c.r, c.g, c.b);
        EXPECT_NEAR(lab.l, c.l, 1e-9);
        EXPECT_NEAR(lab.a, c.a, 1e-9);
        EXPECT_NEAR(lab.b, c.b_star, 1e-9);
    }
}

// The first argument supplies the chroma that weights the chroma and hue terms, so swapping the
// arguments changes the result. Red has a chroma of about 104.6 and blue about 133.8; the larger
// value gives larger divisors, hence 61.24 with blue first against 70.58 with red first.
TEST(Cie94DistanceTest, UsesThePixelsChromaForTheWeights) {
    const Lab red = rgb_to_lab(255, 0, 0);
    const Lab blue = rgb_to_lab(0, 0, 255);
    EXPECT_NEAR(cie94_distance(red, blue), 70.57597459654114, 1e-9);
    EXPECT_NEAR(cie94_distance(blue, red), 61.242364483506286, 1e-9);
    EXPECT_EQ(cie94_distance(red, red), 0.0);
    // Both colours are nearly neutral, so the distance is almost purely the lightness gap, about
    // 100 - 80.6.
    EXPECT_NEAR(cie94_distance(rgb_to_lab(200, 200, 200), rgb_to_lab(255, 255, 255)), 19.39591723955087, 1e-9);
}

TEST(ApplyThresholdTest, CloseColoursBecomeBlackOthersWhite) {
    struct Case {
        std::string name;
        ThresholdFilter filter;
        std::array<std::uint8_t, 4> pixel;
        std::uint8_t expected;
    };
    // The comparison is strict: in ThresholdZeroIsAllWhite the distance is 0, and 0 < 0 is false,
    // so even an exact match turns white.
    const Case cases[] = {
        {"WhiteOnWhiteIsBlack", {255, 255, 255, 20}, {255, 255, 255, 255}, 0},
        {"BlackOnWhiteIsWhite", {255, 255, 255, 20}, {0, 0, 0, 255}, 255},
        {"JustInside", {255, 255, 255, 20}, {200, 200, 200, 255}, 0},    // d = 19.40
        {"JustOutside", {255, 255, 255, 19}, {200, 200, 200, 255}, 255},  // d = 19.40
        {"ThresholdZeroIsAllWhite", {255, 255, 255, 0}, {255, 255, 255, 255}, 255},
        {"InputAlphaIgnored", {255, 255, 255, 20}, {255, 255, 255, 0}, 0},
        {"ChromaticReference", {255, 0, 0, 10}, {250, 5, 5, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelImage out = apply_threshold(make_image(3, 2, [&](std::uint32_t, std::uint32_t) { return c.pixel; }),
                                               c.filter);
        ASSERT_EQ(out.width, 3u);
        ASSERT_EQ(out.height, 2u);
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 3; ++x) {
                // Output alpha must be 255 even for the case whose input alpha is 0.
                EXPECT_EQ(pixel_at(out, x, y), (std::array<std::uint8_t, 4>{c.expected, c.expected, c.expected, 255}));
            }
        }
    }
}

TEST(ApplyThresholdTest, AgreesPixelByPixelWithTheDistanceFormula) {
    // Random colours with runs of repeats, several references: the fast path must
    // give exactly what rgb_to_lab + cie94_distance give.
    std::mt19937 rng(7);
    // The distribution uses int because the standard does not allow it to be instantiated with
    // 8-bit types; the draws are narrowed afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> repeat(0, 3);
    std::array<std::uint8_t, 4> current{};
    const PixelImage image = make_image(97, 31, [&](std::uint32_t, std::uint32_t) {
        // Three draws in four pick a new colour and the fourth keeps the previous one, which
        // creates the runs. If the very first draw is 0, the pixel keeps the zero-initialised
        // colour.
        if (repeat(rng) != 0) {
            current = {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                       static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng))};
        }
        return current;
    });
    for (const ThresholdFilter filter : {ThresholdFilter{255, 255, 255, 40}, ThresholdFilter{250, 200, 10, 60},
                                         ThresholdFilter{0, 0, 0, 90}, ThresholdFilter{30, 144, 255, 45}}) {
        SCOPED_TRACE(to_debug_string(filter));
        const PixelImage out = apply_threshold(image, filter);
        const Lab reference = rgb_to_lab(filter.r, filter.g, filter.b);
        int black = 0;
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const auto in = pixel_at(image, x, y);
                // The pixel must come first and the reference second, since the distance is not
                // symmetric.
                const double d = cie94_distance(rgb_to_lab(in[0], in[1], in[2]), reference);
                const std::uint8_t v = d < filter.threshold ? 0 : 255;
                black += v == 0;
                ASSERT_EQ(pixel_at(out, x, y), (std::array<std::uint8_t, 4>{v, v, v, 255})) << x << "," << y;
            }
        }
        // Without these two bounds, a filter setting that painted the whole image one colour would
        // pass while testing only one side of the comparison.
        EXPECT_GT(black, 0);  // each filter exercises both outcomes
        EXPECT_LT(black, static_cast<int>(image.width * image.height));
    }
}

}  // namespace
}  // namespace quill
