// Pure image operations used to prepare a region before recognition. Each takes an
// image and returns a new one, allocates its output once, never fails on valid
// input and keeps no state. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <array>
#include <span>
#include <vector>

#include "vision/frame/frame.h"
#include "vision/imaging/pixel_image.h"

namespace quill {

// Same size; each pixel's red, green, blue copied, alpha 255.
PixelImage frame_to_image(const Frame& frame);
// Alpha dropped: 3 bytes per pixel in the same order.
std::vector<std::uint8_t> image_to_rgb(const PixelImage& image);

// The pixels with x1 <= x < x2 and y1 <= y < y2. A rectangle with x2 <= x1 or
// y2 <= y1, or one reaching outside the image, yields the part inside the image
// (possibly empty); it never reads out of bounds.
PixelImage crop_rect(const PixelImage& image, std::uint32_t x1, std::uint32_t y1, std::uint32_t x2,
                     std::uint32_t y2);
// The region in percent, with truncating conversions and the far edge limited to
// width - 1 / height - 1. A region whose far edge comes before its near edge is
// empty.
PixelImage crop_percent(const PixelImage& image, const Crop& crop);
// Exactly crop_percent(frame_to_image(frame), crop), converting only the region.
PixelImage crop_frame(const Frame& frame, const Crop& crop);
// Scaled up (aspect kept, never down) with Lanczos-3 until both sides reach
// `min_side`; an unchanged copy when they already do.
PixelImage ensure_min_size(const PixelImage& image, std::uint32_t min_side);
// The largest centred square.
PixelImage center_square(const PixelImage& image);
// Separable Lanczos-3 resampling of all four channels, clamped to 0..255.
PixelImage resize_lanczos(const PixelImage& image, std::uint32_t new_width, std::uint32_t new_height);
// The image inside a border of `border` pixels of `rgba`.
PixelImage pad_uniform(const PixelImage& image, std::uint32_t border, std::array<std::uint8_t, 4> rgba);

}  // namespace quill
