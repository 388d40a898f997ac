/*
 * Resizes RGBA images with a Lanczos-3 filter in two passes, first along the rows and then down
 * the columns. For each axis compute_taps works out which source pixels feed each output pixel and
 * with what weights, and the passes only apply these tables. Values stay in float between the
 * passes and are rounded to bytes once at the end, so rounding errors do not build up. An axis
 * whose size does not change skips its pass, and an unchanged image is copied exactly.
 */
#include "vision/imaging/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace quill {

namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
    // The limit at 0, where the formula below would divide 0 by 0.
    if (x == 0.0) return 1.0;
    const double pi_x = std::numbers::pi * x;
    return std::sin(pi_x) / pi_x;
}

// For every output index along one axis: the first source index and the
// normalised weights of the consecutive source indices it reads.
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> offset;  // into weights; offset[o + 1] - offset[o] taps
    std::vector<float> weights;
};

// Needs in_size of at least 1, or the clamps below get an upper bound under their lower one.
// lanczos3_resize turns empty images away before calling.
AxisTaps compute_taps(std::uint32_t in_size, std::uint32_t out_size) {
    AxisTaps taps;
    taps.first.resize(out_size);
    taps.offset.resize(std::size_t{out_size} + 1);
    const double ratio = static_cast<double>(in_size) / out_size;
    // Shrinking widens the filter by the ratio so that source pixels between output centres still
    // count; enlarging keeps it at radius 3. Going from 8 to 4 gives ratio 2 and support 6.
    const double filter_scale = std::max(1.0, ratio);
    const double support = kRadius * filter_scale;
    const std::int64_t last = static_cast<std::int64_t>(in_size) - 1;
    std::vector<double> raw;
    for (std::uint32_t o = 0; o < out_size; ++o) {
        // Pixel centres lie at half-integers, so both grids cover the same extent. From 8 to 4,
        // output 0 is centred at 1.0 in the source, and its range of -5 to 7 is cut to indices 0
        // to 6.
        const double center = (o + 0.5) * ratio;
        const std::int64_t left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(center - support)), 0, last);
        // The lower bound left + 1 guarantees at least one tap; right itself is exclusive.
        const std::int64_t right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(center + support)), left + 1,
                                                            static_cast<std::int64_t>(in_size));
        raw.clear();
        double sum = 0.0;
        for (std::int64_t i = left; i < right; ++i) {
            const double w = lanczos3((static_cast<double>(i) + 0.5 - center) / filter_scale);
            raw.push_back(w);
            sum += w;
        }
        taps.first[o] = static_cast<std::uint32_t>(left);
        taps.offset[o] = static_cast<std::uint32_t>(taps.weights.size());
        if (sum == 0.0) {
            // Cannot happen for radius 3 (the nearest tap is within half a pixel),
            // kept so a degenerate case reads the nearest pixel instead of dividing by 0.
            std::fill(raw.begin(), raw.end(), 0.0);
            const auto nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(center), left, right - 1);
            raw[static_cast<std::size_t>(nearest - left)] = 1.0;
            sum = 1.0;
        }
        // Dividing by the sum makes the weights add up to 1, so a flat colour keeps its value even
        // at the borders, where part of the filter is cut off.
        for (const double w : raw) taps.weights.push_back(static_cast<float>(w / sum));
    }
    // The closing entry lets the last output pixel find the end of its taps like the others.
    taps.offset[out_size] = static_cast<std::uint32_t>(taps.weights.size());
    return taps;
}

// Rows of `in_width` RGBA pixels (any element type) resampled horizontally into
// rows of `out_width` float RGBA pixels.
template <typename Source>
std::vector<float> horizontal_pass(const Source* src, std::uint32_t in_width, std::uint32_t rows,
                                   std::uint32_t out_width) {
    std::vector<float> out(std::size_t{out_width} * rows * 4);
    const AxisTaps taps = compute_taps(in_width, out_width);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const Source* src_row = src + std::size_t{y} * in_width * 4;
        float* out_px = out.data() + std::size_t{y} * out_width * 4;
        for (std::uint32_t o = 0; o < out_width; ++o, out_px += 4) {
            // Taps are consecutive source pixels, so only the first index is looked up and px then
            // steps along with k.
            const Source* px = src_row + std::size_t{taps.first[o]} * 4;
            float r = 0, g = 0, b = 0, a = 0;
            for (std::uint32_t k = taps.offset[o]; k < taps.offset[o + 1]; ++k, px += 4) {
                const float w = taps.weights[k];
                r += w * static_cast<float>(px[0]);
                g += w * static_cast<float>(px[1]);
                b += w * static_cast<float>(px[2]);
                a += w * static_cast<float>(px[3]);
            }
            out_px[0] = r;
            out_px[1] = g;
            out_px[2] = b;
            out_px[3] = a;
        }
    }
    return out;
}

std::uint8_t to_byte(float value) {
    // Negative filter lobes can push sums outside 0 to 255, so the value is clamped before the
    // cast. Adding 0.5 makes the truncation round to nearest: 99.6 becomes 100.1 and then 100,
    // while 255.5 still gives 255.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

double lanczos3(double x) {
    if (std::abs(x) >= kRadius) return 0.0;
    // The wider sinc is a window that falls to 0 at the radius, so the kernel ends there without a
    // jump.
    return sinc(x) * sinc(x / kRadius);
}

PixelImage lanczos3_resize(const PixelImage& image, std::uint32_t new_width, std::uint32_t new_height) {
    PixelImage out;
    out.width = new_width;
    out.height = new_height;
    const std::size_t out_values = std::size_t{new_width} * new_height * 4;
    // The result keeps the requested width and height even though it holds no pixels.
    if (out_values == 0) return out;
    if (image.empty()) {
        out.pixels.assign(out_values, 0);  // nothing to sample from: transparent black
        return out;
    }
    if (new_width == image.width && new_height == image.height) {
        out.pixels = image.pixels;
        return out;
    }

    // Horizontal pass (skipped when the width is kept, where it is the identity).
    std::vector<float> rows;
    if (new_width != image.width) {
        rows = horizontal_pass(image.pixels.data(), image.width, image.height, new_width);
    } else {
        rows.assign(image.pixels.begin(), image.pixels.end());
    }

    out.pixels.resize(out_values);
    const std::size_t row_values = std::size_t{new_width} * 4;
    // With the height unchanged, the intermediate rows already are the result and only need
    // rounding.
    if (new_height == image.height) {
        std::transform(rows.begin(), rows.end(), out.pixels.begin(), to_byte);
        return out;
    }

    // Vertical pass: each output row is a weighted sum of whole intermediate rows.
    const AxisTaps taps = compute_taps(image.height, new_height);
    std::vector<float> accumulator(row_values);
    for (std::uint32_t o = 0; o < new_height; ++o) {
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
        const float* src_row = rows.data() + std::size_t{taps.first[o]} * row_values;
        for (std::uint32_t k = taps.offset[o]; k < taps.offset[o + 1]; ++k, src_row += row_values) {
            const float w = taps.weights[k];
            // Working a whole row at a time reads memory in order and treats the four channels
            // alike.
            for (std::size_t i = 0; i < row_values; ++i) accumulator[i] += w * src_row[i];
        }
        std::transform(accumulator.begin(), accumulator.end(), out.pixels.begin() + static_cast<std::ptrdiff_t>(o * row_values),
                       to_byte);
    }
    return out;
}

}  // namespace quill
