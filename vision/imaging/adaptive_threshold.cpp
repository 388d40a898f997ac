#include "vision/imaging/adaptive_threshold.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <leptonica/allheaders.h>

namespace quill {

namespace {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// The side the filter's percentage asks for, at least `minimum`.
int requested_side(const AdaptiveThresholdFilter& filter, std::uint32_t height, int minimum) {
    const double percent = std::isfinite(filter.window_percent) ? filter.window_percent : 100.0;
    const double side = std::round(static_cast<double>(height) * percent / 100.0);
    if (!(side > minimum)) return minimum;
    return side > 1e6 ? 1000000 : static_cast<int>(side);
}

// An 8-bit grey copy where the text is the darker side: luma, inverted for text
// lighter than its surroundings.
PixPtr grey_with_dark_text(const PixelImage& image, AdaptiveThresholdFilter::Text text) {
    PixPtr grey(pixCreate(static_cast<l_int32>(image.width), static_cast<l_int32>(image.height), 8));
    if (!grey) return grey;
    l_uint32* data = pixGetData(grey.get());
    const l_int32 words_per_line = pixGetWpl(grey.get());
    const bool invert = text == AdaptiveThresholdFilter::Text::Lighter;
    const std::uint8_t* src = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (std::uint32_t x = 0; x < image.width; ++x, src += 4) {
            const int luma = (299 * src[0] + 587 * src[1] + 114 * src[2] + 500) / 1000;
            SET_DATA_BYTE(line, static_cast<l_int32>(x), invert ? 255 - luma : luma);
        }
    }
    return grey;
}

PixelImage white_image(std::uint32_t width, std::uint32_t height) {
    PixelImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t{width} * height * 4, 255);
    return out;
}

}  // namespace

int sauvola_half_size(const AdaptiveThresholdFilter& filter, std::uint32_t width, std::uint32_t height) {
    // Leptonica wants the whole window (2 * half + 1) and a pixel either side inside the image.
    const int largest = (static_cast<int>(std::min(width, height)) - 3) / 2;
    return std::clamp(requested_side(filter, height, 5) / 2, 2, std::max(2, largest));
}

int otsu_tile_side(const AdaptiveThresholdFilter& filter, std::uint32_t width, std::uint32_t height) {
    // Leptonica's tiles are at least 16 pixels; a tile larger than the image is the image.
    (void)width;
    return std::max(16, requested_side(filter, height, 16));
}

PixelImage apply_adaptive_threshold(const PixelImage& image, const AdaptiveThresholdFilter& filter) {
    PixelImage out = white_image(image.width, image.height);
    // Under 7 pixels a side no Sauvola window fits; Otsu's tiles are larger still.
    if (image.width < 7 || image.height < 7) return out;
    PixPtr grey = grey_with_dark_text(image, filter.text);
    if (!grey) return out;

    PIX* binary = nullptr;
    if (filter.method == AdaptiveThresholdFilter::Method::Sauvola) {
        const double k = std::isfinite(filter.k) ? std::clamp(filter.k, 0.0, 1.0) : 0.34;
        pixSauvolaBinarize(grey.get(), sauvola_half_size(filter, image.width, image.height), static_cast<l_float32>(k),
                           1, nullptr, nullptr, nullptr, &binary);
    } else {
        const int side = otsu_tile_side(filter, image.width, image.height);
        // No smoothing of the tile thresholds; 0.1 lets a tile choose a threshold
        // between near-equal candidates from its histogram's broad maximum.
        pixOtsuAdaptiveThreshold(grey.get(), side, side, 0, 0, 0.1f, nullptr, &binary);
    }
    const PixPtr result(binary);
    if (!result) return out;

    // In Leptonica's 1-bit images a set bit is the foreground: the dark side, the text.
    const l_uint32* data = pixGetData(result.get());
    const l_int32 words_per_line = pixGetWpl(result.get());
    std::uint8_t* dst = out.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (std::uint32_t x = 0; x < image.width; ++x, dst += 4) {
            if (GET_DATA_BIT(line, static_cast<l_int32>(x))) dst[0] = dst[1] = dst[2] = 0;
        }
    }
    return out;
}

}  // namespace quill
