// The RGBA working image of the recognisers, and the region and colour filter
// records that describe how a trigger prepares it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quill {

struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Row-major from the top-left, 4 bytes per pixel (red, green, blue, alpha), no
    // row padding: exactly width * height * 4 bytes.
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width == 0 || height == 0; }
};

// A region in percent of the frame.
struct Crop {
    double left_percent = 0.0;
    double top_percent = 0.0;
    double width_percent = 100.0;
    double height_percent = 100.0;
};

// Pixels closer than `threshold` (CIE94) to the reference colour become black,
// everything else white.
struct ThresholdFilter {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t threshold = 0;
};

// Local adaptive thresholding: each pixel is compared with its neighbourhood
// rather than with one colour, so text that is lighter (or darker) than what
// lies right around it is kept whatever the brightness of the background further
// away. Text becomes black, everything else white.
struct AdaptiveThresholdFilter {
    enum class Text { Lighter, Darker };   // the text against its surroundings
    enum class Method { Sauvola, Otsu };  // local mean and deviation, or Otsu per tile
    Text text = Text::Lighter;
    Method method = Method::Sauvola;
    // Side of the neighbourhood (Sauvola's window, Otsu's tile) in percent of the
    // region's height; limited to what fits the region.
    double window_percent = 100.0;
    // Sauvola's factor: how far below the local mean, relative to the local
    // deviation, a pixel must be to be text. Ignored by Otsu.
    double k = 0.34;
};

// What prepares a region for the OCR engine.
using RegionFilter = std::variant<ThresholdFilter, AdaptiveThresholdFilter>;

// "Crop { left_percent: 10.0, top_percent: 80.0, width_percent: 12.5, height_percent: 5.0 }"
// with every number in shortest round-trip form and at least one decimal digit.
std::string to_debug_string(const Crop& crop);
// "ThresholdFilter { r: 255, g: 255, b: 255, threshold: 20 }"
std::string to_debug_string(const ThresholdFilter& filter);
// "AdaptiveThresholdFilter { text: lighter, method: sauvola, window_percent: 100.0, k: 0.2 }"
std::string to_debug_string(const AdaptiveThresholdFilter& filter);
std::string to_debug_string(const RegionFilter& filter);
// Shortest round-trip decimal of `value`, always with a fractional part ("80.0").
std::string shortest_decimal(double value);

}  // namespace quill
