// Separable Lanczos-3 resampling (windowed sinc, radius 3) of RGBA images.
//
// Each output pixel centre maps to (o + 0.5) * in / out in source coordinates; when
// shrinking, the kernel is stretched by in / out so every source pixel contributes.
// Taps outside the image are dropped and the remaining weights renormalised to 1.
// The horizontal pass runs first into a float buffer, then the vertical pass;
// results are rounded to nearest and clamped to 0..255. Pure and thread-safe.
#pragma once

#include <cstdint>

#include "vision/imaging/pixel_image.h"

namespace quill {

// The Lanczos-3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

PixelImage lanczos3_resize(const PixelImage& image, std::uint32_t new_width, std::uint32_t new_height);

}  // namespace quill
