/*
 * Converts, crops, scales and pads pixels, reading frames as 3-byte RGB and images as 4-byte RGBA.
 * Percent crops become pixel rectangles in percent_rect, which crop_percent and crop_frame share
 * so that both cut the same region. inside() then limits the far edges before pixels are copied,
 * and a rectangle that starts past them counts as empty. Results are written to a new image, so
 * the input stays untouched. Scaling is left to the Lanczos resampler.
 */
#include "vision/imaging/imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vision/imaging/lanczos.h"

namespace quill {

namespace {

// Truncation toward zero with saturation: NaN and negatives give 0, values past
// the range give the maximum.
template <typename Float>
std::uint32_t saturating_u32(Float value) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(value > Float(0))) return 0;
    // The bound is 2^32, which float and double both hold exactly. Values from there up must not
    // reach the cast, which is undefined for them.
    if (value >= Float(4294967296.0)) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

PixelImage blank(std::uint32_t width, std::uint32_t height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    // Widening to size_t first keeps the product from wrapping at 32 bits. The new bytes are zero,
    // so alpha is 0 until a caller writes it.
    image.pixels.resize(std::size_t{width} * height * 4);
    return image;
}

}  // namespace

PixelImage frame_to_image(const Frame& frame) {
    PixelImage image = blank(frame.width, frame.height);
    const auto rgb = frame.rgb();
    // A short buffer (broken frame) leaves the rest black rather than over-reading.
    const std::size_t count = std::min(std::size_t{frame.width} * frame.height, rgb.size() / 3);
    const std::uint8_t* src = rgb.data();
    std::uint8_t* dst = image.pixels.data();
    for (std::size_t i = 0; i < count; ++i, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
    }
    // Pixels the frame had no bytes for keep their zero colour but still become opaque.
    for (std::size_t i = count; i < std::size_t{frame.width} * frame.height; ++i) image.pixels[i * 4 + 3] = 255;
    return image;
}

std::vector<std::uint8_t> image_to_rgb(const PixelImage& image) {
    // The count comes from the bytes held, not from width and height, so the loop cannot run past
    // the buffer.
    const std::size_t count = image.pixels.size() / 4;
    std::vector<std::uint8_t> rgb(count * 3);
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = rgb.data();
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
    return rgb;
}

namespace {

struct Rect {
    std::uint32_t x1, y1, x2, y2;
    // An inverted or empty span gives 0 instead of wrapping to a huge unsigned value.
    std::uint32_t width() const { return x2 > x1 ? x2 - x1 : 0; }
    std::uint32_t height() const { return y2 > y1 ? y2 - y1 : 0; }
};

// `r` with its far edges limited to a width x height image; an empty rectangle
// when it starts outside.
Rect inside(Rect r, std::uint32_t width, std::uint32_t height) {
    // The near edges stay as they are. With width 100, x1 = 120 and x2 = 150, x2 becomes 100 and
    // width() returns 0.
    r.x2 = std::min(r.x2, width);
    r.y2 = std::min(r.y2, height);
    return r;
}

}  // namespace

PixelImage crop_rect(const PixelImage& image, std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2) {
    const Rect r = inside(Rect{x1, y1, x2, y2}, image.width, image.height);
    const std::uint32_t width = r.width();
    const std::uint32_t height = r.height();
    PixelImage out = blank(width, height);
    const std::size_t row_bytes = std::size_t{width} * 4;
    // A zero-width crop can have x1 far outside the image, so no source address is formed for it.
    for (std::uint32_t y = 0; y < height && row_bytes > 0; ++y) {
        const std::uint8_t* src = image.pixels.data() + ((std::size_t{y1} + y) * image.width + x1) * 4;
        std::memcpy(out.pixels.data() + y * row_bytes, src, row_bytes);
    }
    return out;
}

namespace {

// The region of a width x height image that crop_percent cuts, before crop_rect
// limits it to the image.
Rect percent_rect(std::uint32_t width, std::uint32_t height, const Crop& crop) {
    const double w = width;
    const double h = height;
    const std::uint32_t x1 = saturating_u32((crop.left_percent / 100.0) * w);
    const std::uint32_t y1 = saturating_u32((crop.top_percent / 100.0) * h);
    // The far edge is the extent added to the near edge after that was truncated. For w = 10, 35
    // percent left and 50 percent width, x1 is 3 and x2 is 5 + 3 = 8.
    std::uint32_t x2 = saturating_u32((w * crop.width_percent) / 100.0 + x1);
    std::uint32_t y2 = saturating_u32((h * crop.height_percent) / 100.0 + y1);
    // The last column and row are never part of a region.
    x2 = std::min(x2, width - 1);
    // A full-size crop of a 640 x 480 image therefore ends at 639 and 479 and is 639 x 479 pixels.
    // For a zero side the subtraction wraps to the maximum, but inside() later limits the edge to
    // 0.
    y2 = std::min(y2, height - 1);
    return Rect{x1, y1, x2, y2};
}

}  // namespace

PixelImage crop_percent(const PixelImage& image, const Crop& crop) {
    const Rect r = percent_rect(image.width, image.height, crop);
    return crop_rect(image, r.x1, r.y1, r.x2, r.y2);
}

PixelImage crop_frame(const Frame& frame, const Crop& crop) {
    // This path does not go through crop_rect, so it has to limit the rectangle itself before
    // computing offsets.
    const Rect r = inside(percent_rect(frame.width, frame.height, crop), frame.width, frame.height);
    const std::uint32_t width = r.width();
    const std::uint32_t height = r.height();
    PixelImage out = blank(width, height);
    const auto rgb = frame.rgb();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t src_offset = ((std::size_t{r.y1} + y) * frame.width + r.x1) * 3;
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
            const std::size_t at = src_offset + std::size_t{x} * 3;
            // A short buffer (broken frame) reads as black rather than over-reading.
            const bool present = at + 2 < rgb.size();
            dst[0] = present ? rgb[at] : 0;
            dst[1] = present ? rgb[at + 1] : 0;
            dst[2] = present ? rgb[at + 2] : 0;
            dst[3] = 255;
        }
    }
    return out;
}

PixelImage ensure_min_size(const PixelImage& image, std::uint32_t min_side) {
    if (image.empty()) return image;  // nothing to scale
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    const auto m = static_cast<float>(min_side);
    // Scales both sides so that `side` reaches the minimum, in 32-bit float.
    auto scale_until = [&](std::uint32_t side) {
        const float s = m / static_cast<float>(side);
        const float new_w = static_cast<float>(w) * s;
        const float new_h = static_cast<float>(h) * s;
        w = saturating_u32(new_w);
        h = saturating_u32(new_h);
    };
    // The second check sees the sides as changed by the first. For 50 x 20 and a minimum of 100,
    // the width step scales by 2 to 100 x 40, then the height step by 2.5 to 250 x 100.
    if (w < min_side) scale_until(w);
    if (h < min_side) scale_until(h);
    if (w == image.width && h == image.height) return image;
    return resize_lanczos(image, w, h);
}

PixelImage center_square(const PixelImage& image) {
    const std::uint32_t side = std::min(image.width, image.height);
    // side is the smaller dimension, so neither subtraction can wrap. An odd remainder leaves the
    // extra column or row at the far edge: 101 x 50 gives x1 = 25, with 26 columns cut on the
    // right.
    const std::uint32_t x1 = (image.width - side) / 2;
    const std::uint32_t y1 = (image.height - side) / 2;
    return crop_rect(image, x1, y1, x1 + side, y1 + side);
}

PixelImage resize_lanczos(const PixelImage& image, std::uint32_t new_width, std::uint32_t new_height) {
    return lanczos3_resize(image, new_width, new_height);
}

PixelImage pad_uniform(const PixelImage& image, std::uint32_t border, std::array<std::uint8_t, 4> rgba) {
    PixelImage out = blank(image.width + 2 * border, image.height + 2 * border);
    const std::uint32_t out_w = out.width;
    std::uint8_t* dst = out.pixels.data();
    // Writes through the shared dst cursor and moves it on, so the calls below must follow the
    // output's memory order: top border, each row with its two sides, bottom border.
    const auto fill = [&dst, &rgba](std::size_t pixel_count) {
        for (std::size_t i = 0; i < pixel_count; ++i, dst += 4) std::memcpy(dst, rgba.data(), 4);
    };
    const std::size_t inner_row_bytes = std::size_t{image.width} * 4;
    // For a 10 x 4 image and border 2 the output is 14 x 8: 28 pixels here, 4 rows of 14, then 28
    // more, 112 in all.
    fill(std::size_t{border} * out_w);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        fill(border);
        if (inner_row_bytes > 0) std::memcpy(dst, image.pixels.data() + y * inner_row_bytes, inner_row_bytes);
        dst += inner_row_bytes;
        fill(border);
    }
    fill(std::size_t{border} * out_w);
    return out;
}

}  // namespace quill
