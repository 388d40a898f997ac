// Minimum-size scaling: which sizes it picks (32-bit float arithmetic) and that
// large-enough images are left untouched.
#include <string>

#include <gtest/gtest.h>

#include "vision/imaging/imaging.h"
#include "test_images.h"

namespace quill {
namespace {

// Builds position-coded images, passes them through ensure_min_size with a minimum of 32, and
// checks the resulting size, the four-bytes-per-pixel buffer length and, where no scaling is due,
// identical pixels.
TEST(EnsureMinSizeTest, ScalesUpKeepingAspectOrLeavesAlone) {
    struct Case {
        std::uint32_t width, height, expected_width, expected_height;
    };
    // The shorter side decides the factor and fractions are dropped: 31x200 scales by 32/31, so
    // 200 becomes 206.45 and then 206. A side of exactly 32 already counts as large enough.
    for (const Case c : {Case{32, 32, 32, 32}, Case{100, 40, 100, 40}, Case{16, 64, 32, 128}, Case{40, 8, 160, 32},
                         Case{20, 10, 64, 32}, Case{10, 5, 64, 32}, Case{1, 1, 32, 32}, Case{31, 200, 32, 206}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PixelImage image = test::make_position_image(c.width, c.height);
        const PixelImage scaled = ensure_min_size(image, 32);
        EXPECT_EQ(scaled.width, c.expected_width);
        EXPECT_EQ(scaled.height, c.expected_height);
        ASSERT_EQ(scaled.pixels.size(), std::size_t{scaled.width} * scaled.height * 4);
        if (c.width == c.expected_width && c.height == c.expected_height) {
            EXPECT_EQ(scaled.pixels, image.pixels);
        }
    }
}

TEST(EnsureMinSizeTest, EmptyImageStaysEmpty) {
    PixelImage empty;
    // Only the height is set, so the image has a nonzero dimension but no pixels to sample from.
    empty.height = 5;
    const PixelImage scaled = ensure_min_size(empty, 32);
    EXPECT_TRUE(scaled.empty());
    EXPECT_TRUE(scaled.pixels.empty());
}

}  // namespace
}  // namespace quill
