// The runner's conversions from request records to vision records.
#include <limits>

#include <gtest/gtest.h>

#include "request/request_conversion.h"

namespace quill {
namespace {

// Feeds hand-built request records to to_crop and to_threshold_filter and compares the results
// exactly. Percentages pass through even when negative or above 100, while a threshold is forced
// into the range of a byte.
TEST(JobRequestConversion, CropTakesThePercentagesInOrderUnchanged) {
    CropFunction function{.x = 1, .y = 2, .width = 3, .height = 4,
                          .x_percent = 10.5, .y_percent = -20.25, .width_percent = 130.0, .height_percent = 0.125};
    const Crop crop = to_crop(function);
    EXPECT_EQ(crop.left_percent, 10.5);
    EXPECT_EQ(crop.top_percent, -20.25);
    EXPECT_EQ(crop.width_percent, 130.0);
    EXPECT_EQ(crop.height_percent, 0.125);
}

TEST(JobRequestConversion, ThresholdIsClampedThenTruncated) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // Clamping comes first, so 300.0 becomes 255 and -0.5 becomes 0; then the fraction is dropped,
    // so 254.9 gives 254. NaN needs care, as it compares false with every bound and converting it
    // to int is undefined; it must give 0.
    const struct {
        double threshold;
        int expected;
    } cases[] = {
        {254.9, 254}, {-3.0, 0},        {300.0, 255},      {0.0, 0},         {255.0, 255},
        {42.99, 42},  {-0.5, 0},        {0.999, 0},        {kInfinity, 255}, {-kInfinity, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        const ThresholdFilter filter = to_threshold_filter({.r = 12, .g = 200, .b = 255, .threshold = c.threshold});
        EXPECT_EQ(filter.threshold, c.expected) << c.threshold;
        EXPECT_EQ(filter.r, 12);
        EXPECT_EQ(filter.g, 200);
        EXPECT_EQ(filter.b, 255);
    }
}

}  // namespace
}  // namespace quill
