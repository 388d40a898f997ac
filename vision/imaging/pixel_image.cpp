#include "vision/imaging/pixel_image.h"

#include <charconv>
#include <string_view>

namespace quill {

std::string shortest_decimal(double value) {
    char buffer[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double: 80.0 gives "80", which gains ".0" below, while 12.5 stays as it is.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    const std::string_view view(text);
    const bool has_fraction_or_exponent = view.find_first_of(".e") != std::string_view::npos;
    // "inf" holds neither '.' nor 'e', so without this test it would come out as "inf.0".
    const bool is_special = view.find("inf") != std::string_view::npos || view.find("nan") != std::string_view::npos;
    if (!has_fraction_or_exponent && !is_special) text += ".0";
    return text;
}

std::string to_debug_string(const Crop& crop) {
    return "Crop { left_percent: " + shortest_decimal(crop.left_percent) +
           ", top_percent: " + shortest_decimal(crop.top_percent) +
           ", width_percent: " + shortest_decimal(crop.width_percent) +
           ", height_percent: " + shortest_decimal(crop.height_percent) + " }";
}

std::string to_debug_string(const ThresholdFilter& filter) {
    return "ThresholdFilter { r: " + std::to_string(filter.r) + ", g: " + std::to_string(filter.g) +
           ", b: " + std::to_string(filter.b) + ", threshold: " + std::to_string(filter.threshold) + " }";
}

std::string to_debug_string(const AdaptiveThresholdFilter& filter) {
    const bool lighter = filter.text == AdaptiveThresholdFilter::Text::Lighter;
    const bool sauvola = filter.method == AdaptiveThresholdFilter::Method::Sauvola;
    return std::string("AdaptiveThresholdFilter { text: ") + (lighter ? "lighter" : "darker") +
           ", method: " + (sauvola ? "sauvola" : "otsu") + ", window_percent: " +
           shortest_decimal(filter.window_percent) + ", k: " + shortest_decimal(filter.k) + " }";
}

std::string to_debug_string(const RegionFilter& filter) {
    return std::visit([](const auto& f) { return to_debug_string(f); }, filter);
}

}  // namespace quill
