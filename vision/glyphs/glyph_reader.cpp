/*
 * Turns a prepared RGBA region into glyph bitmaps and, from those, either templates or text. Both
 * teach_glyphs and GlyphMatcher::read go through ink_of and then segment_glyphs, so a taught glyph
 * and a glyph to be read are binarized, split and cropped alike; a change to either step affects
 * both and shifts how templates already taught compare. Teaching pairs the crops with typed
 * characters by position. The matcher stretches each crop onto a fixed bit grid, once per template
 * in its constructor and once per glyph in read, and compares grids by counting differing bits.
 */
#include "vision/glyphs/glyph_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace quill {

namespace {

constexpr std::uint32_t kMinSpeckPixels = 3;
constexpr double kMinHeightShare = 0.3;
constexpr double kMaxAspectFactor = 1.6;
// On the 12 x 16 grid this allows 0.22 * 192 = 42.24, so 42 differing cells still match and 43 do
// not.
constexpr double kMaxDistance = 0.22;

// Rec. 601 luma, rounded.
std::uint8_t luma(const std::uint8_t* p) {
    // The weights add up to 1000 and the 500 rounds to nearest, so pure white gives exactly 255
    // and pure black 0, which the black-and-white test in ink_of relies on.
    return static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
}

// The Otsu level of a luma histogram: values above it are one class.
int otsu_level(const std::array<std::uint64_t, 256>& histogram, std::uint64_t total) {
    // One pass scores each split by w0 * w1 * (m0 - m1)^2; the upper class's mean comes from
    // subtracting the running sum from this total.
    double sum = 0;
    for (int v = 0; v < 256; ++v) sum += static_cast<double>(v) * static_cast<double>(histogram[v]);
    double below_sum = 0;
    std::uint64_t below = 0;
    double best = -1;
    int level = 0;
    for (int v = 0; v < 256; ++v) {
        below += histogram[v];
        // Both classes need pixels before their means can be divided out. A histogram with a
        // single value therefore never gets scored and returns 0.
        if (below == 0) continue;
        if (below == total) break;
        below_sum += static_cast<double>(v) * static_cast<double>(histogram[v]);
        const double w0 = static_cast<double>(below);
        const double w1 = static_cast<double>(total - below);
        const double m0 = below_sum / w0;
        const double m1 = (sum - below_sum) / w1;
        const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
        // Strictly greater keeps the lowest of equal levels: with 90 pixels at 10 and 10 at 200,
        // levels 10 to 199 score the same and 10 is returned.
        if (between > best) {
            best = between;
            level = v;
        }
    }
    return level;
}

// How much of [a0, a1) lies in [b0, b1).
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

InkImage ink_of(const PixelImage& prepared, std::uint32_t margin) {
    // Without this the unsigned subtractions below would wrap around for an image no larger than
    // its two borders.
    if (prepared.width <= 2 * margin || prepared.height <= 2 * margin) margin = 0;
    InkImage out;
    out.width = prepared.width - 2 * margin;
    out.height = prepared.height - 2 * margin;
    out.ink.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    if (out.ink.empty()) return out;

    std::array<std::uint64_t, 256> histogram{};
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* row = prepared.pixels.data() + ((static_cast<std::size_t>(y) + margin) * prepared.width + margin) * 4;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint8_t l = luma(row + 4 * x);
            // The ink buffer holds luma for now; the last loop overwrites it in place with 0 or 1.
            out.ink[static_cast<std::size_t>(y) * out.width + x] = l;
            ++histogram[l];
        }
    }
    const std::uint64_t total = out.ink.size();
    std::uint64_t extremes = histogram[0] + histogram[255];
    // A filtered region is black and white already; anything else is split by Otsu.
    const int level = extremes == total ? 127 : otsu_level(histogram, total);
    std::uint64_t dark = 0;
    for (int v = 0; v <= level; ++v) dark += histogram[v];
    // On an equal split the dark side is ink. A region of one uniform colour ends up with no ink
    // at all, since its pixels all fall in the larger class.
    const bool ink_is_dark = dark <= total - dark;
    for (auto& v : out.ink) v = ((v <= level) == ink_is_dark) ? 1 : 0;
    return out;
}

std::vector<InkImage> segment_glyphs(const InkImage& image) {
    struct Run {
        std::uint32_t left, right;  // columns [left, right)
        std::uint32_t top, bottom;  // ink rows [top, bottom)
        std::uint32_t pixels;
    };
    std::vector<Run> runs;
    std::optional<Run> open;
    // Runs one column past the image: that extra column counts as blank and closes a run touching
    // the right edge. Characters whose columns touch or overlap come out as one glyph, and a
    // character with a blank column inside comes out as two.
    for (std::uint32_t x = 0; x <= image.width; ++x) {
        std::uint32_t count = 0, top = image.height, bottom = 0;
        if (x < image.width) {
            for (std::uint32_t y = 0; y < image.height; ++y) {
                if (!image.ink[static_cast<std::size_t>(y) * image.width + x]) continue;
                ++count;
                top = std::min(top, y);
                bottom = y + 1;
            }
        }
        if (count == 0) {
            if (open) runs.push_back(*open);
            open.reset();
            continue;
        }
        if (!open) open = Run{x, x, top, bottom, 0};
        open->right = x + 1;
        open->top = std::min(open->top, top);
        open->bottom = std::max(open->bottom, bottom);
        open->pixels += count;
    }
    // Specks go before the tallest run is measured; otherwise two stray pixels far apart in one
    // column could set the height and cause real glyphs to be dropped.
    std::erase_if(runs, [](const Run& r) { return r.pixels < kMinSpeckPixels; });
    std::uint32_t tallest = 0;
    for (const Run& r : runs) tallest = std::max(tallest, r.bottom - r.top);
    // Next to digits 20 rows tall, a 4-row dot is dropped and a 6-row mark stays.
    std::erase_if(runs, [tallest](const Run& r) { return r.bottom - r.top < kMinHeightShare * tallest; });

    std::vector<InkImage> glyphs;
    glyphs.reserve(runs.size());
    for (const Run& r : runs) {
        InkImage glyph{r.right - r.left, r.bottom - r.top, {}};
        glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (std::uint32_t y = 0; y < glyph.height; ++y) {
            const auto* from = image.ink.data() + static_cast<std::size_t>(y + r.top) * image.width + r.left;
            std::copy(from, from + glyph.width, glyph.ink.data() + static_cast<std::size_t>(y) * glyph.width);
        }
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

std::vector<std::string> to_rows(const InkImage& glyph) {
    std::vector<std::string> rows(glyph.height, std::string(glyph.width, '.'));
    for (std::uint32_t y = 0; y < glyph.height; ++y) {
        for (std::uint32_t x = 0; x < glyph.width; ++x) {
            if (glyph.ink[static_cast<std::size_t>(y) * glyph.width + x]) rows[y][x] = '#';
        }
    }
    return rows;
}

InkImage from_rows(const std::vector<std::string>& rows) {
    InkImage glyph;
    glyph.height = static_cast<std::uint32_t>(rows.size());
    glyph.width = rows.empty() ? 0 : static_cast<std::uint32_t>(rows.front().size());
    glyph.ink.reserve(static_cast<std::size_t>(glyph.width) * glyph.height);
    for (const auto& row : rows) {
        for (char c : row) glyph.ink.push_back(c == '#' ? 1 : 0);
    }
    return glyph;
}

std::vector<std::string> characters_of(std::string_view text) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the UTF-8 length, cut to the bytes left so that a truncated last
        // character stays in range. A stray continuation byte counts as one character.
        const std::size_t length = std::min<std::size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1,
                                                         text.size() - i);
        std::string character(text.substr(i, length));
        i += length;
        if (character != " ") characters.push_back(std::move(character));
    }
    return characters;
}

Result<std::vector<GlyphTemplate>> teach_glyphs(const PixelImage& prepared, std::uint32_t margin, std::string_view text,
                                                std::string_view where) {
    auto glyphs = segment_glyphs(ink_of(prepared, margin));
    const auto characters = characters_of(text);
    // Small marks that segmentation dropped still count in the typed text: "1.5" with a dot too
    // low to survive shows 2 glyphs against 3 characters and fails. No glyphs and no characters is
    // a success with an empty result.
    if (glyphs.size() != characters.size()) {
        const auto plural = [](std::size_t n, const char* word) {
            return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
        };
        return fail(Error("The region shows " + plural(glyphs.size(), "glyph") + std::string(where) +
                              ", the text typed has " + plural(characters.size(), "character"),
                          ErrorKind::invalid_argument));
    }
    std::vector<GlyphTemplate> taught;
    taught.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) taught.push_back({characters[i], std::move(glyphs[i])});
    return taught;
}

GlyphMatcher::Grid GlyphMatcher::grid_of(const InkImage& glyph) {
    Grid grid;
    if (glyph.width == 0 || glyph.height == 0) return grid;
    // Width and height are scaled separately, so the grid loses the glyph's proportions: a solid
    // narrow bar and a solid wide block both fill it. That is why each entry keeps its aspect
    // ratio as well.
    const double cell_w = static_cast<double>(glyph.width) / kGridWidth;
    const double cell_h = static_cast<double>(glyph.height) / kGridHeight;
    for (std::uint32_t cy = 0; cy < kGridHeight; ++cy) {
        const double y0 = cy * cell_h, y1 = (cy + 1) * cell_h;
        const auto py_first = static_cast<std::uint32_t>(y0);
        const auto py_last = std::min(glyph.height - 1, static_cast<std::uint32_t>(std::ceil(y1)) - 1);
        for (std::uint32_t cx = 0; cx < kGridWidth; ++cx) {
            const double x0 = cx * cell_w, x1 = (cx + 1) * cell_w;
            const auto px_first = static_cast<std::uint32_t>(x0);
            // Cells may cut through pixels. At width 18 a cell is 1.5 wide, so cell 1 spans 1.5 to
            // 3 and takes half of pixel 1 and all of pixel 2. The clamp keeps a rounded-up edge
            // from indexing past the last column.
            const auto px_last = std::min(glyph.width - 1, static_cast<std::uint32_t>(std::ceil(x1)) - 1);
            double covered = 0;
            for (std::uint32_t py = py_first; py <= py_last; ++py) {
                const double h = overlap(y0, y1, py, py + 1.0);
                for (std::uint32_t px = px_first; px <= px_last; ++px) {
                    if (glyph.ink[static_cast<std::size_t>(py) * glyph.width + px]) covered += h * overlap(x0, x1, px, px + 1.0);
                }
            }
            // The small tolerance keeps a cell that is exactly half covered from being lost to
            // rounding in the summed areas.
            if (covered >= 0.5 * cell_w * cell_h - 1e-9) grid.set(static_cast<std::size_t>(cy) * kGridWidth + cx);
        }
    }
    return grid;
}

GlyphMatcher::GlyphMatcher(const std::vector<GlyphTemplate>& templates) {
    entries_.reserve(templates.size());
    for (const auto& t : templates) {
        // A template without area would divide by zero in the aspect ratio. The rest keep their
        // taught order, which decides ties in read.
        if (t.glyph.width == 0 || t.glyph.height == 0) continue;
        entries_.push_back({t.character, static_cast<double>(t.glyph.width) / t.glyph.height, grid_of(t.glyph)});
    }
}

GlyphReading GlyphMatcher::read(const PixelImage& prepared, std::uint32_t margin) const {
    const GlyphReading unread{"", std::numeric_limits<double>::quiet_NaN()};
    const auto glyphs = segment_glyphs(ink_of(prepared, margin));
    if (glyphs.empty()) return unread;
    constexpr double cells = kGridWidth * kGridHeight;
    GlyphReading reading{"", 1.0};
    for (const auto& glyph : glyphs) {
        const double aspect = static_cast<double>(glyph.width) / glyph.height;
        const Grid grid = grid_of(glyph);
        const Entry* best = nullptr;
        std::size_t best_distance = std::numeric_limits<std::size_t>::max();
        for (const auto& entry : entries_) {
            // Written as a product so it works whichever of the two is wider: a glyph of aspect
            // 0.5 is compared with templates from about 0.31 to 0.8.
            if (std::max(aspect, entry.aspect) > kMaxAspectFactor * std::min(aspect, entry.aspect)) continue;
            const std::size_t distance = (grid ^ entry.grid).count();
            if (distance < best_distance) {
                best_distance = distance;
                best = &entry;
            }
        }
        // One unmatched glyph discards the characters already gathered. With no templates, or none
        // of a similar shape, best stays null.
        if (best == nullptr || static_cast<double>(best_distance) > kMaxDistance * cells) return unread;
        reading.text += best->character;
        // The weakest glyph sets the confidence of the whole text; at the limit of 42 cells it is
        // 1 - 42 / 192, about 0.78.
        reading.confidence = std::min(reading.confidence, 1.0 - static_cast<double>(best_distance) / cells);
    }
    return reading;
}

}  // namespace quill
