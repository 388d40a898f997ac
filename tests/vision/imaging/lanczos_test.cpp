// Lanczos-3 resampling checked against properties any correct resampler has and
// against a direct (non-separable) 2-D evaluation written here independently.
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vision/imaging/imaging.h"
#include "test_images.h"

namespace quill {
namespace {

using test::make_image;
using test::pixel_at;

struct Size {
    std::uint32_t width, height;
};

std::string label(Size from, Size to) {
    return std::to_string(from.width) + "x" + std::to_string(from.height) + "->" + std::to_string(to.width) + "x" +
           std::to_string(to.height);
}

// sinc(x) sinc(x/3) on |x| < 3.
double reference_kernel(double x) {
    if (std::abs(x) >= 3.0) return 0.0;
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One output channel value by summing kernel(dx) * kernel(dy) over every source
// pixel, with the kernel stretched by the scale factor when shrinking and the
// weights of pixels inside the image normalised to 1.
double direct_lanczos(const PixelImage& src, Size to, std::uint32_t ox, std::uint32_t oy, int channel) {
    const double sx = static_cast<double>(src.width) / to.width;
    const double sy = static_cast<double>(src.height) / to.height;
    const double fx = std::max(1.0, sx);
    const double fy = std::max(1.0, sy);
    const double cx = (ox + 0.5) * sx;
    const double cy = (oy + 0.5) * sy;
    double sum = 0.0;
    double weight_sum = 0.0;
    for (std::uint32_t y = 0; y < src.height; ++y) {
        const double wy = reference_kernel((y + 0.5 - cy) / fy);
        if (wy == 0.0) continue;
        for (std::uint32_t x = 0; x < src.width; ++x) {
            const double w = wy * reference_kernel((x + 0.5 - cx) / fx);
            sum += w * pixel_at(src, x, y)[static_cast<std::size_t>(channel)];
            weight_sum += w;
        }
    }
    return std::clamp(sum / weight_sum, 0.0, 255.0);
}

PixelImage random_image(Size size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    return make_image(size.width, size.height, [&](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                                           static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng))};
    });
}

TEST(LanczosTest, MatchesDirectTwoDimensionalEvaluation) {
    struct Case {
        Size from, to;
    };
    for (const Case c : {Case{{10, 5}, {64, 32}}, Case{{37, 23}, {16, 11}}, Case{{9, 14}, {30, 6}}, Case{{8, 8}, {8, 20}}}) {
        SCOPED_TRACE(label(c.from, c.to));
        const PixelImage src = random_image(c.from, c.from.width * 100 + c.to.width);
        const PixelImage out = resize_lanczos(src, c.to.width, c.to.height);
        ASSERT_EQ(out.width, c.to.width);
        ASSERT_EQ(out.height, c.to.height);
        ASSERT_EQ(out.pixels.size(), std::size_t{c.to.width} * c.to.height * 4);
        for (std::uint32_t y = 0; y < c.to.height; ++y) {
            for (std::uint32_t x = 0; x < c.to.width; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const double expected = direct_lanczos(src, c.to, x, y, ch);
                    ASSERT_NEAR(pixel_at(out, x, y)[static_cast<std::size_t>(ch)], expected, 1.0)
                        << "pixel (" << x << ", " << y << ") channel " << ch;
                }
            }
        }
    }
}

TEST(LanczosTest, ConstantImageStaysConstant) {
    const PixelImage src = make_image(13, 7, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{200, 17, 255, 90};
    });
    for (const Size to : {Size{64, 32}, Size{5, 3}, Size{1, 1}, Size{13, 40}, Size{100, 7}}) {
        SCOPED_TRACE(label({13, 7}, to));
        const PixelImage out = resize_lanczos(src, to.width, to.height);
        for (std::uint32_t y = 0; y < to.height; ++y) {
            for (std::uint32_t x = 0; x < to.width; ++x) {
                ASSERT_EQ(pixel_at(out, x, y), (std::array<std::uint8_t, 4>{200, 17, 255, 90}));
            }
        }
    }
}

TEST(LanczosTest, UpscaledRampStaysLinearAwayFromEdges) {
    // Red rises by 10 per source column; 4x upscaling keeps it a ramp of 2.5 per
    // output column (Lanczos-3 reproduces linear functions up to small ripple).
    const PixelImage src = make_image(24, 4, [](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(10 * x), 0, 0, 255};
    });
    const PixelImage out = resize_lanczos(src, 96, 16);
    for (std::uint32_t x = 12; x < 84; ++x) {
        const double source_position = (x + 0.5) / 4.0 - 0.5;
        EXPECT_NEAR(pixel_at(out, x, 8)[0], 10.0 * source_position, 1.5) << "column " << x;
    }
}

TEST(LanczosTest, ShrinkingAveragesFineDetailInsteadOfAliasing) {
    // One-pixel stripes shrunk 4x: the stretched kernel sees every stripe and
    // gives mid grey; a kernel that is not stretched would pick stripes.
    const PixelImage src = make_image(64, 64, [](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = ((x + y) % 2 == 0) ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const PixelImage out = resize_lanczos(src, 16, 16);
    for (std::uint32_t y = 2; y < 14; ++y) {
        for (std::uint32_t x = 2; x < 14; ++x) ASSERT_NEAR(pixel_at(out, x, y)[0], 127.5, 3.0);
    }
}

TEST(LanczosTest, OvershootIsClampedAtBothEnds) {
    // A hard black/white edge rings under Lanczos; values must stay in 0..255 and
    // the flat parts far from the edge must stay exact.
    const PixelImage src = make_image(8, 1, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x < 4 ? 0 : 255;
        return std::array<std::uint8_t, 4>{v, v, v, v};
    });
    const PixelImage out = resize_lanczos(src, 64, 1);
    EXPECT_EQ(pixel_at(out, 0, 0)[0], 0);
    EXPECT_EQ(pixel_at(out, 63, 0)[0], 255);
    for (std::uint32_t x = 0; x < 64; ++x) EXPECT_EQ(pixel_at(out, x, 0)[0], pixel_at(out, x, 0)[3]);
}

}  // namespace
}  // namespace quill
