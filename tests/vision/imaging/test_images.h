// Small image builders for the imaging tests.
#pragma once

#include <cstdint>
#include <functional>

#include "vision/imaging/pixel_image.h"

namespace quill::test {

// An image whose pixel (x, y) is rgba(x, y).
inline PixelImage make_image(std::uint32_t width, std::uint32_t height,
                             const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& rgba) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto px = rgba(x, y);
            for (int c = 0; c < 4; ++c) image.pixels[(std::size_t{y} * width + x) * 4 + c] = px[c];
        }
    }
    return image;
}

// Each pixel encodes its own position, so a crop's origin can be read back.
inline PixelImage make_position_image(std::uint32_t width, std::uint32_t height) {
    return make_image(width, height, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                                           static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)};
    });
}

struct Point {
    std::uint32_t x;
    std::uint32_t y;
};

// The source position stored in a pixel of a position image.
inline Point position_at(const PixelImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return Point{static_cast<std::uint32_t>(px[0] | (px[1] << 8)), static_cast<std::uint32_t>(px[2] | (px[3] << 8))};
}

inline std::array<std::uint8_t, 4> pixel_at(const PixelImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

}  // namespace quill::test
