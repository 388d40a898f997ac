// Reading a HUD number drawn in a pixel font by matching its glyphs against
// glyphs the user taught, where the OCR engine cannot read blocky fonts.
//
// The prepared region (prepare_for_ocr's output) becomes a binary image: used
// as it is when every pixel is black or white, otherwise split by Otsu on luma;
// ink is the class with fewer pixels. Each maximal run of columns holding ink is
// a glyph, cropped to its ink; runs of fewer than 3 ink pixels, or whose ink is
// under 30 % of the tallest run's height, are specks and dropped.
//
// Everything here is pure and thread-safe; a GlyphMatcher is immutable once made
// and may be shared by threads.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "vision/imaging/pixel_image.h"

namespace quill {

// A binary image, row-major from the top-left: 1 is ink, 0 is background.
struct InkImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> ink;

    bool operator==(const InkImage&) const = default;
};

// One taught glyph: the character it stands for (one UTF-8 character) and its ink.
struct GlyphTemplate {
    std::string character;
    InkImage glyph;

    bool operator==(const GlyphTemplate&) const = default;
};

// The ink of `prepared` without its `margin`-pixel border (prepare_for_ocr's
// white border; the whole image when it is too small to have one).
InkImage ink_of(const PixelImage& prepared, std::uint32_t margin);

// The glyphs of `image`, left to right, each cropped to its ink.
std::vector<InkImage> segment_glyphs(const InkImage& image);

// Rows of '#' (ink) and '.', top to bottom, and back. from_rows takes rows that
// were checked to be of equal length and of those two characters only.
std::vector<std::string> to_rows(const InkImage& glyph);
InkImage from_rows(const std::vector<std::string>& rows);

// The characters of `text` (UTF-8), one string each, spaces left out.
std::vector<std::string> characters_of(std::string_view text);

// Pairs the glyphs of `prepared` left to right with the characters of `text`
// (spaces ignored). When the counts differ: "The region shows 4 glyphs<where>,
// the text typed has 5 characters", `where` being e.g. " at 0:12.5".
Result<std::vector<GlyphTemplate>> teach_glyphs(const PixelImage& prepared, std::uint32_t margin,
                                                std::string_view text, std::string_view where);

struct GlyphReading {
    std::string text;  // "" when the region shows no glyph or a glyph matches no template
    double confidence = 0;  // 1 - the largest distance of a glyph to its template; NaN when text is ""
};

class GlyphMatcher {
public:
    explicit GlyphMatcher(const std::vector<GlyphTemplate>& templates);

    // Each glyph of `prepared` read as its nearest template among those of a
    // similar aspect ratio (within a factor 1.6), when that template differs in
    // at most 22 % of the comparison grid's cells; the first template taught wins
    // a tie. Never a partial reading.
    GlyphReading read(const PixelImage& prepared, std::uint32_t margin) const;

    static constexpr std::uint32_t kGridWidth = 12;
    static constexpr std::uint32_t kGridHeight = 16;
    using Grid = std::bitset<kGridWidth * kGridHeight>;

    // `glyph` resampled to the grid: a cell is ink when ink covers at least half
    // of its area.
    static Grid grid_of(const InkImage& glyph);

private:
    struct Entry {
        std::string character;
        double aspect;  // width / height
        Grid grid;
    };
    std::vector<Entry> entries_;
};

}  // namespace quill
