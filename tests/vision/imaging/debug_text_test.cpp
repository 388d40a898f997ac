// The debug texts of regions and filters that appear in log lines.
#include <limits>

#include <gtest/gtest.h>

#include "vision/imaging/pixel_image.h"

namespace quill {
namespace {

TEST(DebugTextTest, ShortestDecimalAlwaysShowsAFraction) {
    struct Case {
        double value;
        const char* text;
    };
    // The text has just enough digits to read back as the same double, so 0.1 + 0.2 needs
    // seventeen while 33.3 needs three. Whole numbers gain ".0" and negative zero keeps its sign,
    // but exponent forms, inf and nan get no fraction added.
    for (const Case c : {Case{10.0, "10.0"}, Case{0.0, "0.0"}, Case{-0.0, "-0.0"}, Case{12.5, "12.5"},
                         Case{33.3, "33.3"}, Case{0.1 + 0.2, "0.30000000000000004"}, Case{1e21, "1e+21"},
                         Case{std::numeric_limits<double>::infinity(), "inf"},
                         Case{std::numeric_limits<double>::quiet_NaN(), "nan"}}) {
        EXPECT_EQ(shortest_decimal(c.value), c.text);
    }
}

TEST(DebugTextTest, CropAndFilterTexts) {
    // The percent values use the same decimal form, hence 10.0 and not 10.
    EXPECT_EQ(to_debug_string(Crop{10.0, 80.0, 12.5, 5.0}),
              "Crop { left_percent: 10.0, top_percent: 80.0, width_percent: 12.5, height_percent: 5.0 }");
    EXPECT_EQ(to_debug_string(ThresholdFilter{255, 0, 7, 20}), "ThresholdFilter { r: 255, g: 0, b: 7, threshold: 20 }");
}

}  // namespace
}  // namespace quill
