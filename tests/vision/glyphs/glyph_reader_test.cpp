// Glyph segmentation, teaching and reading on small drawn images.
#include <cmath>

#include <gtest/gtest.h>

#include "vision/glyphs/glyph_reader.h"

namespace quill {
namespace {

using Rows = std::vector<std::string>;

// `rows` drawn with `ink` for '#' and `paper` elsewhere (grey levels), inside a
// `margin`-pixel border of `border`.
PixelImage draw(const Rows& rows, std::uint32_t margin = 0, std::uint8_t ink = 0, std::uint8_t paper = 255,
                std::uint8_t border = 255) {
    PixelImage image;
    // The first row sets the width, so all rows must be equally long. For example, 16x5 rows with
    // a margin of 4 give a 24x13 image.
    image.width = static_cast<std::uint32_t>(rows.front().size()) + 2 * margin;
    image.height = static_cast<std::uint32_t>(rows.size()) + 2 * margin;
    // Sets every byte to 255; the loop below writes three of each pixel's four bytes, so alpha
    // stays opaque.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const bool inside = x >= margin && y >= margin && x < image.width - margin && y < image.height - margin;
            // The border test must come first: the coordinates are unsigned, so subtracting the
            // margin outside the drawing would wrap and index far past the rows.
            const std::uint8_t v = !inside ? border : rows[y - margin][x - margin] == '#' ? ink : paper;
            auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            p[0] = p[1] = p[2] = v;
        }
    }
    return image;
}

// `rows` at twice the size.
Rows twice(const Rows& rows) {
    Rows out;
    for (const auto& row : rows) {
        std::string wide;
        // Doubles each character across; pushing the row two times doubles it down, so one pixel
        // becomes a 2x2 block.
        for (char c : row) wide += std::string(2, c);
        out.push_back(wide);
        out.push_back(wide);
    }
    return out;
}

std::vector<Rows> glyph_rows(const PixelImage& image, std::uint32_t margin) {
    std::vector<Rows> out;
    // Glyphs are turned back into text rows, so a failed comparison prints as a readable picture.
    for (const auto& glyph : segment_glyphs(ink_of(image, margin))) out.push_back(to_rows(glyph));
    return out;
}

// "10" and a 3-pixel minus sign below the middle, in a 3x5 font.
const Rows kTen = {
    "..#...###.......",
    ".##...#.#.......",
    "..#...#.#...###.",
    "..#...#.#.......",
    ".###..###.......",
};

TEST(GlyphSegmentation, EachRunOfInkColumnsIsAGlyphCroppedToItsInk) {
    struct Case {
        const char* name;
        PixelImage image;
        std::uint32_t margin;
        std::vector<Rows> glyphs;
    };
    const Rows one = {".#.", "##.", ".#.", ".#.", "###"};
    const Rows zero = {"###", "#.#", "#.#", "#.#", "###"};
    // kTen has 23 ink pixels out of 80, so ink is the smaller class in either polarity. In the
    // border case the 232 black border pixels would make black the larger class, 255 of 312, if
    // they were counted.
    const Case cases[] = {
        // The minus is under 30 % of the digits' height: a speck.
        {"black on white", draw(kTen), 0, {one, zero}},
        {"white on black: ink is the smaller class", draw(kTen, 0, 255, 0), 0, {one, zero}},
        {"grey levels split by Otsu", draw(kTen, 0, 90, 170), 0, {one, zero}},
        {"the border is not read", draw(kTen, 4, 0, 255, 0), 4, {one, zero}},
        {"two ink pixels are a speck",
         draw({"#.....#.", "......#.", "......#.", "...#..#."}), 0, {{"#", "#", "#", "#"}}},
        {"no ink", draw({"....", "...."}), 0, {}},
        {"a glyph split by no empty column stays whole",
         draw({"##..", ".##.", "..##"}), 0, {{"##..", ".##.", "..##"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyph_rows(c.image, c.margin), c.glyphs) << c.name;
    }
}

TEST(GlyphMatcher, TaughtGlyphsReadTheirOwnImageAndNothingElse) {
    const PixelImage ten = draw(kTen, 32);
    // The space in the text is ignored, leaving two characters for the two digits, matched from
    // left to right; the minus sign is dropped as a speck and needs none.
    auto taught = teach_glyphs(ten, 32, "1 0", " at 0:01");
    ASSERT_TRUE(taught) << taught.error().message;
    ASSERT_EQ(taught->size(), 2u);
    EXPECT_EQ((*taught)[0].character, "1");
    EXPECT_EQ((*taught)[1].character, "0");
    const GlyphMatcher matcher(*taught);

    struct Case {
        const char* name;
        PixelImage image;
        std::string text;  // "" unread
    };
    // The untaught case pairs an unknown shape with a correct "0", yet expects empty text: one
    // unmatched glyph discards the characters that did match.
    const Case cases[] = {
        {"the image taught", ten, "10"},
        // "01" at twice the size, and a speck in the gap.
        {"reordered, larger and with a speck",
         draw(twice({"###....#.", "#.#...##.", "#.#.#..#.", "#.#....#.", "###...###"}), 32), "01"},
        // A glyph no template is near makes the whole reading unread.
        {"an untaught glyph", draw({"###...###.", "..#...#.#.", "..#...#.#.", "..#...#.#.", "..#...###."}, 32), ""},
        // Solid: the grids of a narrow and a wide bar are the same, the aspect is not.
        {"the same grid at another aspect", draw({"#####", "#####", "#####", "#####", "#####"}, 32), ""},
        {"no glyph", draw({"....", "...."}, 32), ""},
    };
    for (const Case& c : cases) {
        const GlyphReading read = matcher.read(c.image, 32);
        EXPECT_EQ(read.text, c.text) << c.name;
        if (c.text.empty()) {
            // An unread image has NaN as its confidence, which equals nothing, itself included, so
            // it needs isnan.
            EXPECT_TRUE(std::isnan(read.confidence)) << c.name;
        } else {
            EXPECT_GT(read.confidence, 0.78) << c.name;
            EXPECT_LE(read.confidence, 1.0) << c.name;
        }
    }
    // A taught image matches its own templates perfectly, so exact equality is expected here
    // rather than a range.
    EXPECT_EQ(matcher.read(ten, 32).confidence, 1.0);
}

TEST(GlyphMatcher, TeachingNeedsOneCharacterPerGlyph) {
    struct Case {
        std::string text;
        std::string error;  // "" taught
    };
    // Spaces do not count as characters. The last text is 2 + 4 bytes of UTF-8 but two characters,
    // so counting bytes would refuse it.
    const Case cases[] = {
        {"10", ""},
        {" 1 0 ", ""},
        {"1", "The region shows 2 glyphs at 0:12.5, the text typed has 1 character"},
        {"100", "The region shows 2 glyphs at 0:12.5, the text typed has 3 characters"},
        {"", "The region shows 2 glyphs at 0:12.5, the text typed has 0 characters"},
        {"\u00e9\U0001D11E", ""},
    };
    for (const Case& c : cases) {
        // The last argument goes into the error message as it stands, so it brings its own leading
        // space.
        auto taught = teach_glyphs(draw(kTen, 32), 32, c.text, " at 0:12.5");
        if (c.error.empty()) {
            ASSERT_TRUE(taught) << c.text << ": " << taught.error().message;
            EXPECT_EQ(taught->size(), 2u);
        } else {
            ASSERT_FALSE(taught) << c.text;
            // The whole message is compared, including "1 character" against "3 characters".
            EXPECT_EQ(taught.error().message, c.error);
        }
    }
    // Eight bytes split into three characters of 2, 4 and 1 bytes, with the space left out.
    EXPECT_EQ(characters_of("\u00e9 \U0001D11Ea"), (std::vector<std::string>{"\u00e9", "\U0001D11E", "a"}));
}

TEST(GlyphMatcher, RowsRoundTrip) {
    // Three wide and four high, so swapping width and height would be noticed; the rows are also
    // not symmetrical, so a mirrored glyph would be too.
    const Rows rows = {"#..", ".#.", "..#", "###"};
    const InkImage glyph = from_rows(rows);
    EXPECT_EQ(glyph.width, 3u);
    EXPECT_EQ(glyph.height, 4u);
    EXPECT_EQ(to_rows(glyph), rows);
}

}  // namespace
}  // namespace quill
