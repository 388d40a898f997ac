/*
 * Converts colours to Lab and paints each pixel black or white by its CIE94 distance to a
 * reference colour. rgb_to_lab linearises channels directly, while apply_threshold reads the same
 * values from a 256-entry table; both then use linear_rgb_to_lab, so pixel and reference are
 * computed alike. The table is the only state shared between calls and is not changed once built.
 */
#include "vision/imaging/threshold.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quill {

namespace {

// sRGB companding undone for one 8-bit channel value.
double linearise(std::uint8_t value) {
    double c = value / 255.0;
    if (c > 0.04045) {
        c = std::pow((c + 0.055) / 1.055, 2.4);
    } else {
        c = c / 12.92;
    }
    return c;
}

// The same values as linearise(), computed once.
const std::array<double, 256>& linear_table() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, so concurrent callers need no lock.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (std::size_t v = 0; v < t.size(); ++v) t[v] = linearise(static_cast<std::uint8_t>(v));
        return t;
    }();
    return table;
}

// The cube root serves all but very dark values, where a straight line takes over. Both pieces
// give about 0.2069 at 0.008856, so there is no visible jump.
double lab_f(double t) {
    if (t > 0.008856) return std::pow(t, 0.3333333333333333);
    return 7.787 * t + 0.13793103448275862;
}

Lab linear_rgb_to_lab(double r, double g, double b) {
    // The divisors scale X and Z to the white point: r = g = b = 1 brings x, y and z to about 1,
    // hence L near 100 and a and b near 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = lab_f(x);
    const double fy = lab_f(y);
    const double fz = lab_f(z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

}  // namespace

Lab rgb_to_lab(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return linear_rgb_to_lab(linearise(r), linearise(g), linearise(b));
}

double cie94_distance(const Lab& pixel, const Lab& reference) {
    const double delta_l = pixel.l - reference.l;
    const double c1 = std::sqrt(pixel.a * pixel.a + pixel.b * pixel.b);
    const double c2 = std::sqrt(reference.a * reference.a + reference.b * reference.b);
    const double delta_c = c1 - c2;
    const double delta_a = pixel.a - reference.a;
    const double delta_b = pixel.b - reference.b;
    const double delta_h_squared = delta_a * delta_a + delta_b * delta_b - delta_c * delta_c;
    // For two colours of equal hue the true value is 0, and rounding can leave it slightly
    // negative; sqrt would then return NaN and the pixel's comparison would fail.
    const double delta_h = delta_h_squared < 0.0 ? 0.0 : std::sqrt(delta_h_squared);
    const double sc = 1.0 + 0.045 * c1;
    const double sh = 1.0 + 0.015 * c1;
    const double term_c = delta_c / sc;
    const double term_h = delta_h / sh;
    return std::sqrt(delta_l * delta_l + term_c * term_c + term_h * term_h);
}

PixelImage apply_threshold(const PixelImage& image, const ThresholdFilter& filter) {
    const auto& linear = linear_table();
    const Lab reference = rgb_to_lab(filter.r, filter.g, filter.b);
    const auto threshold = static_cast<double>(filter.threshold);

    PixelImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size());
    const std::size_t count = image.pixels.size() / 4;
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    // Screen regions repeat few colours: a small direct-mapped cache of answers per
    // colour skips the conversion for repeats (same result, computed once).
    constexpr std::uint32_t kCacheBits = 12;
    constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;  // no 24-bit colour equals this
    // Every slot starts with the impossible colour, so its first lookup misses and the initial
    // cached_value is never used as an answer.
    std::vector<std::uint32_t> cached_colour(std::size_t{1} << kCacheBits, kNoColour);
    std::vector<std::uint8_t> cached_value(std::size_t{1} << kCacheBits);
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 4) {
        const std::uint32_t rgb = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
        // The product wraps at 32 bits and its top 12 bits select one of 4096 slots.
        const std::uint32_t slot = (rgb * 2654435761u) >> (32 - kCacheBits);
        std::uint8_t value = cached_value[slot];
        if (cached_colour[slot] != rgb) {
            const Lab lab = linear_rgb_to_lab(linear[src[0]], linear[src[1]], linear[src[2]]);
            // The comparison is strict, so threshold 0 turns even an exact match white.
            value = cie94_distance(lab, reference) < threshold ? 0 : 255;
            // A colour sharing the slot simply replaces the old one; comparing the full colour
            // above means a collision costs a recomputation, not a wrong answer.
            cached_colour[slot] = rgb;
            cached_value[slot] = value;
        }
        dst[0] = value;
        dst[1] = value;
        dst[2] = value;
        dst[3] = 255;
    }
    return out;
}

}  // namespace quill
