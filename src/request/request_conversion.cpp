/*
 * Copies checked request records field by field into the vision library's types, adjusting only
 * the colour threshold.
 */
#include "request/request_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quill {

Crop to_crop(const CropFunction& crop) {
    return Crop{
        .left_percent = crop.x_percent,
        .top_percent = crop.y_percent,
        .width_percent = crop.width_percent,
        .height_percent = crop.height_percent,
    };
}

ThresholdFilter to_threshold_filter(const FilterFunction& filter) {
    // NaN is handled first because std::clamp would return it unchanged, and converting it to an
    // integer is undefined.
    const double clamped = std::isnan(filter.threshold) ? 0.0 : std::clamp(filter.threshold, 0.0, 255.0);
    return ThresholdFilter{
        .r = filter.r,
        .g = filter.g,
        .b = filter.b,
        .threshold = static_cast<std::uint8_t>(clamped),
    };
}

RegionFilter to_region_filter(const FilterFunction& filter) {
    if (filter.type != "adaptive") return to_threshold_filter(filter);
    using Adaptive = AdaptiveThresholdFilter;
    // parse_filter_function admits just two spellings for each name, so the fallback values stand
    // for "lighter" and "sauvola".
    return Adaptive{
        .text = filter.text == "darker" ? Adaptive::Text::Darker : Adaptive::Text::Lighter,
        .method = filter.method == "otsu" ? Adaptive::Method::Otsu : Adaptive::Method::Sauvola,
        .window_percent = filter.window_percent,
        .k = filter.k,
    };
}

}  // namespace quill
