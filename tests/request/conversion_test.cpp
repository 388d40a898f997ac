// The runner's conversions from request records to vision records.
#include <limits>

#include <gtest/gtest.h>

#include "request/request_conversion.h"

namespace quill {
namespace {

TEST(JobRequestConversion, CropTakesThePercentagesInOrderUnchanged) {
    // The pixel fields hold 1 to 4 so that a mix-up with the percentages would show. -20.25 and
    // 130.0 lie outside 0 to 100 to prove that nothing is clamped. All four percentages are exact
    // in binary, so plain equality works.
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
    // Clamping to 0..255 comes first, so 300.0 gives 255, and truncation then turns 254.9 into 254
    // without rounding. The order matters because converting an out-of-range double to int is
    // undefined in C++. NaN is unordered and passes through an ordinary clamp, so it needs its own
    // handling to become 0.
    const struct {
        double threshold;
        int expected;
    } cases[] = {
        {254.9, 254}, {-3.0, 0},        {300.0, 255},      {0.0, 0},         {255.0, 255},
        {42.99, 42},  {-0.5, 0},        {0.999, 0},        {kInfinity, 255}, {-kInfinity, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        FilterFunction request;
        request.r = 12;
        request.g = 200;
        request.b = 255;
        request.threshold = c.threshold;
        const ThresholdFilter filter = to_threshold_filter(request);
        EXPECT_EQ(filter.threshold, c.expected) << c.threshold;
        EXPECT_EQ(filter.r, 12);
        EXPECT_EQ(filter.g, 200);
        EXPECT_EQ(filter.b, 255);
    }
}

TEST(JobRequestConversion, EachFilterKindBecomesItsRegionFilter) {
    // `type` is left at its default here, which has to select the colour threshold. The fraction
    // of 40.5 is gone in the text below.
    FilterFunction colour;
    colour.r = 1;
    colour.g = 2;
    colour.b = 3;
    colour.threshold = 40.5;
    const RegionFilter threshold = to_region_filter(colour);
    ASSERT_TRUE(std::holds_alternative<ThresholdFilter>(threshold));
    EXPECT_EQ(to_debug_string(threshold), "ThresholdFilter { r: 1, g: 2, b: 3, threshold: 40 }");

    FilterFunction adaptive;
    adaptive.type = "adaptive";
    adaptive.text = "darker";
    adaptive.method = "otsu";
    adaptive.window_percent = 150;
    adaptive.k = 0.3;
    const RegionFilter local = to_region_filter(adaptive);
    ASSERT_TRUE(std::holds_alternative<AdaptiveThresholdFilter>(local));
    EXPECT_EQ(to_debug_string(local),
              "AdaptiveThresholdFilter { text: darker, method: otsu, window_percent: 150.0, k: 0.3 }");
    // Only the two words change on the same object, so the window and `k` must come out as before.
    adaptive.text = "lighter";
    adaptive.method = "sauvola";
    EXPECT_EQ(to_debug_string(to_region_filter(adaptive)),
              "AdaptiveThresholdFilter { text: lighter, method: sauvola, window_percent: 150.0, k: 0.3 }");
}

}  // namespace
}  // namespace quill
