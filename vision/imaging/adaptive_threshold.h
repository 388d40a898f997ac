// Local adaptive thresholding (Leptonica's Sauvola and tiled Otsu) that turns a
// region into black text on white where the text is lighter or darker than what
// lies right around it: semi-transparent HUD text over a moving background that
// no single colour separates.
#pragma once

#include "vision/imaging/pixel_image.h"

namespace quill {

// Same size; text (0,0,0,255), everything else (255,255,255,255). The grey level
// of a pixel is its Rec. 601 luma, rounded. An image too small for any
// neighbourhood (under 7 pixels on a side) comes back white. Pure; any thread.
PixelImage apply_adaptive_threshold(const PixelImage& image, const AdaptiveThresholdFilter& filter);

// The neighbourhood's half-size (Sauvola) or tile side (Otsu) in pixels for an
// image of `height` x `width`, as the filter uses it.
int sauvola_half_size(const AdaptiveThresholdFilter& filter, std::uint32_t width, std::uint32_t height);
int otsu_tile_side(const AdaptiveThresholdFilter& filter, std::uint32_t width, std::uint32_t height);

}  // namespace quill
