// The RGBA working image of the recognisers, and the region and colour filter
// records that describe how a trigger prepares it.
#pragma once

#include <cstdint>
#include <string>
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

// "Crop { left_percent: 10.0, top_percent: 80.0, width_percent: 12.5, height_percent: 5.0 }"
// with every number in shortest round-trip form and at least one decimal digit.
std::string to_debug_string(const Crop& crop);
// "ThresholdFilter { r: 255, g: 255, b: 255, threshold: 20 }"
std::string to_debug_string(const ThresholdFilter& filter);
// Shortest round-trip decimal of `value`, always with a fractional part ("80.0").
std::string shortest_decimal(double value);

}  // namespace quill
