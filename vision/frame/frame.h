// One sampled video frame.
//
// The pixel bytes are immutable and shared: copying a Frame (to queue it for a
// worker) copies the header, never the pixels, so N triggers on one frame cost one
// buffer. Safe to read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quill {

using PixelBytes = std::vector<std::uint8_t>;

struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Row-major from the top-left, 3 bytes per pixel (red, green, blue), no row
    // padding: exactly width * height * 3 bytes.
    std::shared_ptr<const PixelBytes> pixels;
    std::uint64_t frame_num = 0;
    // Seconds from the start of the input: frame_num / samples per second.
    double timestamp = 0.0;

    std::span<const std::uint8_t> rgb() const {
        return pixels ? std::span<const std::uint8_t>(*pixels) : std::span<const std::uint8_t>();
    }
};

}  // namespace quill
