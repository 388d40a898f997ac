// Reading a frame from an image file and writing prepared images, for the filter
// probe. PNG (and whatever else stb_image reads) or raw RGBA with a given size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "vision/frame/frame.h"
#include "vision/imaging/pixel_image.h"

namespace quill::probe {

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A raw RGBA file needs `raw_size` (its length must be width * height * 4); any
// other file is decoded as an image. Alpha is dropped.
Result<Frame> read_frame(const std::string& path, const std::optional<FrameSize>& raw_size);

// A ".png" path gets a PNG, any other path the raw RGBA bytes.
Status write_image(const std::string& path, const PixelImage& image);

}  // namespace quill::probe
