// Region cutting: percent regions with truncation and the far-edge limit, pixel
// rectangles, centred squares.
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "vision/imaging/imaging.h"
#include "test_images.h"

namespace quill {
namespace {

using test::make_position_image;
using test::position_at;

// One row of the table below. The crop is given as left, top, width and height in percent, the
// expected region in pixels. For an empty region x1 and y1 are not compared, since there is no
// pixel to read them from.
struct CropCase {
    std::string name;
    std::uint32_t image_width;
    std::uint32_t image_height;
    Crop crop;
    std::uint32_t x1, y1, width, height;  // expected region
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class CropPercentTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropPercentTest, CutsTheExpectedRegion) {
    const CropCase& c = GetParam();
    // Each pixel carries its own coordinates, so the first and last pixel of the result tell where
    // it was cut from.
    const PixelImage image = make_position_image(c.image_width, c.image_height);
    const PixelImage region = crop_percent(image, c.crop);
    ASSERT_EQ(region.width, c.width);
    ASSERT_EQ(region.height, c.height);
    ASSERT_EQ(region.pixels.size(), std::size_t{c.width} * c.height * 4);
    // On an empty region, width - 1 would wrap around to a huge unsigned index.
    if (region.empty()) return;
    const auto first = position_at(region, 0, 0);
    EXPECT_EQ(first.x, c.x1);
    EXPECT_EQ(first.y, c.y1);
    const auto last = position_at(region, region.width - 1, region.height - 1);
    EXPECT_EQ(last.x, c.x1 + c.width - 1);
    EXPECT_EQ(last.y, c.y1 + c.height - 1);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Near and far edges are cut to whole pixels, and the far edge stops at size minus 1. In
// PastRightAndBottomIsShortened the columns start at 90 and would end at 140, are limited to 99
// and leave 9; the rows go from 45 to 49 and leave 4. A negative left becomes 0 before the width
// is added, so -10 with width 20 still gives 20 columns. Each direction is worked out alone, so an
// empty width can go with a height of 5. The names become part of the test names and must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Regions, CropPercentTest,
    ::testing::Values(
        // The last column and row of the frame are never part of a region.
        CropCase{"WholeFrameLosesLastColumnAndRow", 1920, 1080, {0, 0, 100, 100}, 0, 0, 1919, 1079},
        CropCase{"QuarterRegion", 200, 100, {50, 50, 25, 25}, 100, 50, 50, 25},
        // 3.33 is cut to 3, not rounded; the far edge 5 + 3.33 = 8.33 is cut to 8.
        CropCase{"FractionsAreTruncated", 10, 10, {33.3, 0, 50, 50}, 3, 0, 5, 5},
        CropCase{"PastRightAndBottomIsShortened", 100, 50, {90, 90, 50, 50}, 90, 45, 9, 4},
        CropCase{"HugeSizeSaturatesThenShortened", 100, 50, {10, 10, 1e300, 1e300}, 10, 5, 89, 44},
        CropCase{"NegativeLeftStartsAtZero", 100, 50, {-10, 0, 20, 100}, 0, 0, 20, 49},
        CropCase{"NaNLeftStartsAtZero", 100, 50, {kNaN, 0, 20, 50}, 0, 0, 20, 25},
        CropCase{"ZeroWidthIsEmpty", 100, 50, {10, 10, 0, 50}, 10, 5, 0, 25},
        // Decision: a far edge before the near edge gives an empty image.
        CropCase{"LeftAtHundredIsEmpty", 100, 50, {100, 0, 10, 10}, 0, 0, 0, 5},
        CropCase{"TopBeyondHundredIsEmpty", 100, 50, {0, 150, 10, 10}, 0, 0, 10, 0},
        CropCase{"LeftOnLastColumnIsEmpty", 100, 50, {99, 0, 50, 50}, 0, 0, 0, 25},
        CropCase{"EmptyImage", 0, 0, {0, 0, 100, 100}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CropCase>& param_info) { return param_info.param.name; });

TEST(CropFrameTest, EqualsConvertingTheWholeFrameThenCropping) {
    const PixelImage image = make_position_image(300, 200);
    Frame frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.pixels = std::make_shared<const PixelBytes>(image_to_rgb(image));
    for (const Crop crop : {Crop{0, 0, 100, 100}, Crop{33.3, 12.5, 20, 7}, Crop{90, 90, 50, 50}, Crop{100, 0, 10, 10},
                            Crop{-5, kNaN, 1e300, 30}, Crop{10, 10, 0, 0}}) {
        SCOPED_TRACE(to_debug_string(crop));
        // The expected value goes through frame_to_image and not straight from the position image,
        // because a frame has no alpha and the conversion sets it to 255.
        const PixelImage expected = crop_percent(frame_to_image(frame), crop);
        const PixelImage actual = crop_frame(frame, crop);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        EXPECT_EQ(actual.pixels, expected.pixels);
    }
}

TEST(CropRectTest, CopiesTheHalfOpenRectangleAndNeverReadsOutside) {
    const PixelImage image = make_position_image(20, 10);

    // The far edges 7 and 9 are not included, which gives 7 - 3 = 4 columns and 9 - 2 = 7 rows.
    const PixelImage inside = crop_rect(image, 3, 2, 7, 9);
    ASSERT_EQ(inside.width, 4u);
    ASSERT_EQ(inside.height, 7u);
    for (std::uint32_t y = 0; y < inside.height; ++y) {
        for (std::uint32_t x = 0; x < inside.width; ++x) {
            const auto p = position_at(inside, x, y);
            ASSERT_EQ(p.x, 3 + x);
            ASSERT_EQ(p.y, 2 + y);
        }
    }

    // With the left edge past the right one, an unsigned 3 - 7 would wrap to a huge width, so this
    // has to be caught before subtracting.
    const PixelImage reversed = crop_rect(image, 7, 2, 3, 9);
    EXPECT_TRUE(reversed.empty());
    EXPECT_TRUE(reversed.pixels.empty());

    // The far edges are limited to the image size, 20 and 10, leaving 5x5. Unlike crop_percent,
    // this includes the last column, 19.
    const PixelImage overhanging = crop_rect(image, 15, 5, 4000000000u, 4000000000u);
    EXPECT_EQ(overhanging.width, 5u);
    EXPECT_EQ(overhanging.height, 5u);
    EXPECT_EQ(position_at(overhanging, 4, 4).x, 19u);
}

TEST(CenterSquareTest, TakesTheLargestCentredSquare) {
    struct Case {
        std::uint32_t width, height, x1, y1, side;
    };
    // The offset is half of the surplus, rounded down: (1920 - 1080) / 2 = 420, (101 - 100) / 2 =
    // 0 and (301 - 100) / 2 = 100.
    for (const Case c : {Case{1920, 1080, 420, 0, 1080}, Case{101, 100, 0, 0, 100}, Case{100, 301, 0, 100, 100},
                         Case{7, 7, 0, 0, 7}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PixelImage square = center_square(make_position_image(c.width, c.height));
        ASSERT_EQ(square.width, c.side);
        ASSERT_EQ(square.height, c.side);
        EXPECT_EQ(position_at(square, 0, 0).x, c.x1);
        EXPECT_EQ(position_at(square, 0, 0).y, c.y1);
    }
}

}  // namespace
}  // namespace quill
