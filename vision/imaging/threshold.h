// The CIE94 colour threshold that turns a region into black text on white.
#pragma once

#include "vision/imaging/pixel_image.h"

namespace quill {

struct Lab {
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// sRGB (D65) to CIE L*a*b*, 64-bit floating point throughout.
Lab rgb_to_lab(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// CIE 1994 graphic-arts difference; `pixel` is colour 1 (its chroma weights SC and
// SH), `reference` colour 2. Not symmetric.
double cie94_distance(const Lab& pixel, const Lab& reference);
// Pixels with distance < threshold become (0,0,0,255), all others (255,255,255,255).
PixelImage apply_threshold(const PixelImage& image, const ThresholdFilter& filter);

}  // namespace quill
