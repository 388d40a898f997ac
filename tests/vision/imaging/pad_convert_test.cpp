// Uniform borders and the conversions between frames, RGBA and RGB.
#include <memory>

#include <gtest/gtest.h>

#include "vision/imaging/imaging.h"
#include "test_images.h"

namespace quill {
namespace {

using test::pixel_at;

constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};

TEST(PadUniformTest, OnePixelInsideThirtyTwoPixelBorder) {
    const PixelImage one = test::make_image(1, 1, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{1, 2, 3, 4};
    });
    // The border is added on both sides, so each dimension is 32 + 1 + 32 = 65 and the single
    // pixel moves to (32, 32). Its alpha of 4 must come through unchanged, which shows that pixels
    // are copied and not blended with the border.
    const PixelImage padded = pad_uniform(one, 32, kWhite);
    ASSERT_EQ(padded.width, 65u);
    ASSERT_EQ(padded.height, 65u);
    ASSERT_EQ(padded.pixels.size(), 65u * 65u * 4u);
    for (std::uint32_t y = 0; y < 65; ++y) {
        for (std::uint32_t x = 0; x < 65; ++x) {
            const auto expected = (x == 32 && y == 32) ? std::array<std::uint8_t, 4>{1, 2, 3, 4} : kWhite;
            ASSERT_EQ(pixel_at(padded, x, y), expected) << x << "," << y;
        }
    }
}

TEST(PadUniformTest, KeepsEveryInnerPixelInPlace) {
    const PixelImage image = test::make_position_image(5, 3);
    // Four different values, so that swapped channels in the border would be noticed.
    const std::array<std::uint8_t, 4> border{9, 8, 7, 6};
    const PixelImage padded = pad_uniform(image, 2, border);
    ASSERT_EQ(padded.width, 9u);
    ASSERT_EQ(padded.height, 7u);
    for (std::uint32_t y = 0; y < 7; ++y) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            // The 5x3 image moves by 2 in both directions and covers columns 2 to 6 and rows 2 to
            // 4 of the 9x7 result.
            const bool inside = x >= 2 && x < 7 && y >= 2 && y < 5;
            const auto expected = inside ? pixel_at(image, x - 2, y - 2) : border;
            ASSERT_EQ(pixel_at(padded, x, y), expected) << x << "," << y;
        }
    }
    // An empty image becomes just the border.
    PixelImage empty;
    // Width stays 0 while height is 4. Each dimension still grows by twice the border, to 0 + 6
    // and 4 + 6, and (5, 9) is the last pixel of the result.
    empty.height = 4;
    const PixelImage only_border = pad_uniform(empty, 3, border);
    EXPECT_EQ(only_border.width, 6u);
    EXPECT_EQ(only_border.height, 10u);
    EXPECT_EQ(pixel_at(only_border, 5, 9), border);
}

TEST(FrameConversionTest, FrameToImageAddsOpaqueAlphaAndRgbDropsIt) {
    Frame frame;
    frame.width = 2;
    frame.height = 2;
    frame.pixels = std::make_shared<const PixelBytes>(PixelBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const PixelImage image = frame_to_image(frame);
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    // Going back to RGB must give the original 12 bytes, since the added alpha is all that is
    // removed.
    EXPECT_EQ(image_to_rgb(image), *frame.pixels);
}

}  // namespace
}  // namespace quill
