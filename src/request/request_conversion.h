// How the job runner turns request records into the vision library's records.
#pragma once

#include "request/job_request.h"
#include "vision/imaging/pixel_image.h"

namespace quill {

// The four percentages, unchanged: xPercent, yPercent, widthPercent, heightPercent
// become left, top, width and height. Range clamping is the crop's own business.
Crop to_crop(const CropFunction& crop);

// r, g, b unchanged; threshold clamped to 0..255 and truncated toward zero
// (254.9 -> 254, -3 -> 0, 300 -> 255, NaN -> 0).
ThresholdFilter to_threshold_filter(const FilterFunction& filter);

// The filter of a text trigger: the colour threshold above for "threshold", the
// adaptive threshold for "adaptive" (names as read; the request was checked).
RegionFilter to_region_filter(const FilterFunction& filter);

}  // namespace quill
