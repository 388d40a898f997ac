// The optional recognition hints of a text trigger: absent, present, and refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/job_request.h"
#include "valid_request.h"

namespace quill {
namespace {

using nlohmann::json;
using ::testing::StartsWith;
using testing::valid_request;

TEST(JobRequestOcrHints, AbsentMeansNoHintsAndPresentIsReadAsIs) {
    json request = valid_request();
    auto without = parse_job_request(request);
    ASSERT_TRUE(without) << without.error().message;
    // A missing `ocr` key leaves the optional empty, which differs from hints whose `characters`
    // is an empty string.
    EXPECT_FALSE(without->triggers[0].ocr);
    EXPECT_FALSE(without->triggers[1].ocr);

    for (const char* layout : {"auto", "line", "word", "block"}) {
        // The assignment replaces the whole `ocr` object on each pass. `version` is not checked
        // afterwards; its presence must simply not make the parser refuse the request.
        request["triggers"][0]["ocr"] = {{"characters", "0123456789-"}, {"layout", layout}, {"version", 2}};
        auto with = parse_job_request(request);
        ASSERT_TRUE(with) << with.error().message;
        ASSERT_TRUE(with->triggers[0].ocr) << layout;
        EXPECT_EQ(with->triggers[0].ocr->characters, "0123456789-");
        EXPECT_EQ(with->triggers[0].ocr->layout, layout);
        // Hints belong to the trigger they are written in, so the second trigger stays without
        // them.
        EXPECT_FALSE(with->triggers[1].ocr);
    }
}

// The CJK ideograph U+4E00 + `index` as UTF-8 (three bytes while `index` < 20992).
std::string cjk_character(int index) {
    // Index 1 gives U+4E01: the top four bits make 0xE4, the middle six 0xB8 and the low six 0x81.
    const char32_t c = U'\u4E00' + static_cast<char32_t>(index);
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// `count` different characters, the whole run written `times` times.
std::string different_characters(int count, int times = 1) {
    std::string text;
    // Consecutive indexes make the characters distinct. Repeating the finished run, rather than
    // each character, puts duplicates far apart: a count of 2 written twice reads ABAB, not AABB.
    for (int i = 0; i < count; ++i) text += cjk_character(i);
    std::string repeated;
    for (int t = 0; t < times; ++t) repeated += text;
    return repeated;
}

TEST(JobRequestOcrHints, CharactersAreReadOnceEachInTheirFirstOrder) {
    std::string long_digits;
    while (long_digits.size() < 60000) long_digits += "9876543210";
    struct Case {
        std::string characters;
        std::string expected;
    };
    // The first row shows that raw length is not what the limit counts: 60000 digits reduce to
    // ten. The second mixes characters of one to four UTF-8 bytes, so removing duplicates byte by
    // byte would break it, and it keeps the space as a character. The last has exactly 1024
    // different characters, the most allowed, in a string of 2048.
    const Case cases[] = {
        {long_digits, "9876543210"},
        {"aab\u00e4\u00e4\u20ac a\u20ac\U0001D11E\U0001D11E", "ab\u00e4\u20ac \U0001D11E"},
        {"", ""},
        {different_characters(1024, 2), different_characters(1024)},
    };
    for (const Case& c : cases) {
        json request = valid_request();
        request["triggers"][0]["ocr"] = {{"characters", c.characters}, {"layout", "line"}};
        auto config = parse_job_request(request);
        ASSERT_TRUE(config) << config.error().message;
        // The expected order is that of first appearance, not sorted: the digits stay
        // "9876543210". The failure message shows only the first 40 bytes of the input.
        EXPECT_EQ(config->triggers[0].ocr->characters, c.expected) << c.characters.substr(0, 40);
    }
}

TEST(JobRequestOcrHints, RefusedHintsNameTheKey) {
    struct Case {
        json ocr;
        std::string message_start;
    };
    // A null `ocr` is refused, unlike an absent one, and "Line" shows that layouts are
    // case-sensitive. An empty `characters` is fine in itself, so those rows fail on the layout
    // alone. The last row holds 60000 characters, and its message must give the 2000 different
    // ones, so counting goes on past the limit of 1024.
    const Case cases[] = {
        {nullptr, "triggers[0].ocr: expected an object, got null"},
        {"digits", "triggers[0].ocr: expected an object"},
        {{{"layout", "line"}}, "missing field triggers[0].ocr.characters"},
        {{{"characters", ""}}, "missing field triggers[0].ocr.layout"},
        {{{"characters", 7}, {"layout", "line"}}, "triggers[0].ocr.characters: expected a string"},
        {{{"characters", ""}, {"layout", nullptr}}, "triggers[0].ocr.layout: expected a string"},
        {{{"characters", ""}, {"layout", "Line"}}, R"(triggers[0].ocr.layout: expected "auto", "line", "word" or "block", got "Line")"},
        {{{"characters", ""}, {"layout", ""}}, "triggers[0].ocr.layout: expected \"auto\""},
        {{{"characters", different_characters(1025)}, {"layout", "line"}},
         "triggers[0].ocr.characters: expected at most 1024 different characters, got 1025"},
        {{{"characters", different_characters(2000, 30)}, {"layout", "line"}},
         "triggers[0].ocr.characters: expected at most 1024 different characters, got 2000"},
    };
    for (const Case& c : cases) {
        json request = valid_request();
        request["triggers"][0]["ocr"] = c.ocr;
        auto config = parse_job_request(request);
        ASSERT_FALSE(config) << c.ocr.dump();
        // Only the start is compared, which lets some rows leave out the end of the message, such
        // as the type that was found.
        EXPECT_THAT(config.error().message, StartsWith(c.message_start));
    }
}

TEST(JobRequestOcrHints, TaughtGlyphsAreOptionalAndReadAsWritten) {
    json request = valid_request();
    request["triggers"][0]["ocr"] = {{"characters", "0123456789"}, {"layout", "line"}};
    auto without = parse_job_request(request);
    ASSERT_TRUE(without) << without.error().message;
    // Leaving out `glyphs` gives an empty list inside the hints and is no error.
    EXPECT_TRUE(without->triggers[0].ocr->glyphs.empty());

    // Two glyphs teach the same "0" with different sizes. Both must survive in the order written,
    // so glyphs are not merged by character the way `characters` is.
    request["triggers"][0]["ocr"]["glyphs"] = json::array(
        {{{"char", "0"}, {"rows", {".##.", "#..#", ".##."}}}, {{"char", "0"}, {"rows", {"#"}}},
         {{"char", "\u20ac"}, {"rows", {"#.", ".#"}}}});
    auto with = parse_job_request(request);
    ASSERT_TRUE(with) << with.error().message;
    const auto& glyphs = with->triggers[0].ocr->glyphs;
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].character, "0");
    EXPECT_EQ(glyphs[0].rows, (std::vector<std::string>{".##.", "#..#", ".##."}));
    EXPECT_EQ(glyphs[1].character, "0");
    EXPECT_EQ(glyphs[2].character, "\u20ac");
}

TEST(JobRequestOcrHints, RefusedGlyphsNameTheTriggerAndTheGlyph) {
    // A valid glyph to put in front of a bad one, so that the index in the message is tested:
    // three of these followed by a bad one give "glyph 3", counting from 0.
    const json good = {{"char", "0"}, {"rows", {"#."}}};
    // A one-element array whose only string has the full 200 columns; `widest[0]` below takes the
    // string out.
    const json widest = json::array({std::string(200, '#')});
    struct Case {
        json glyphs;
        std::string message;
    };
    // Each row breaks one rule, and the whole message is compared. Positions count from 0, so in
    // {"#", 1} the number is "row 1". The limit of 200 is tested just above, at 201, once for the
    // length of a row and once for the number of rows.
    const Case cases[] = {
        {"0", "trigger score: glyphs must be a list, got string"},
        {json::array({good, 7}), "trigger score: glyph 1: expected an object with char and rows, got number"},
        {json::array({{{"rows", {"#"}}}}), "trigger score: glyph 0: missing char"},
        {json::array({{{"char", 0}, {"rows", {"#"}}}}), "trigger score: glyph 0: char must be a string, got number"},
        {json::array({{{"char", ""}, {"rows", {"#"}}}}), "trigger score: glyph 0: char must be exactly one character, got \"\""},
        {json::array({{{"char", "00"}, {"rows", {"#"}}}}), "trigger score: glyph 0: char must be exactly one character, got \"00\""},
        {json::array({{{"char", "0"}}}), "trigger score: glyph 0: missing rows"},
        {json::array({{{"char", "0"}, {"rows", "#"}}}), "trigger score: glyph 0: rows must be a list of strings, got string"},
        {json::array({{{"char", "0"}, {"rows", json::array()}}}), "trigger score: glyph 0: rows is empty (at least one row)"},
        {json::array({{{"char", "0"}, {"rows", {"#", 1}}}}), "trigger score: glyph 0: row 1 is not a string"},
        {json::array({{{"char", "0"}, {"rows", {"#", ""}}}}), "trigger score: glyph 0: row 1 is empty"},
        {json::array({good, good, good, {{"char", "0"}, {"rows", {"##", "#"}}}}), "trigger score: glyph 3: rows differ in length"},
        {json::array({{{"char", "0"}, {"rows", {"#x"}}}}),
         "trigger score: glyph 0: row 0 holds \"#x\"; only '#' (ink) and '.' are allowed"},
        {json::array({{{"char", "0"}, {"rows", json::array({std::string(201, '#')})}}}),
         "trigger score: glyph 0: row 0 is 201 long, at most 200"},
        {json::array({{{"char", "0"}, {"rows", json(std::vector<std::string>(201, "#"))}}}),
         "trigger score: glyph 0: 201 rows, at most 200"},
    };
    for (const Case& c : cases) {
        json request = valid_request();
        // Glyph errors name the trigger by its id, while the errors for the other hints use the
        // path `triggers[0].ocr`, so the id is set to a known word.
        request["triggers"][0]["id"] = "score";
        request["triggers"][0]["ocr"] = {{"characters", ""}, {"layout", "line"}, {"glyphs", c.glyphs}};
        auto config = parse_job_request(request);
        ASSERT_FALSE(config) << c.glyphs.dump();
        EXPECT_EQ(config.error().message, c.message);
    }
    // The largest glyph is taken.
    json request = valid_request();
    // 200 rows of 200 columns reach both limits at once, the counterpart of the two 201 cases
    // above. This is a fresh request, so nothing is left over from the loop.
    request["triggers"][0]["ocr"] = {
        {"characters", ""}, {"layout", "line"}, {"glyphs", {{{"char", "0"}, {"rows", json(std::vector<std::string>(200, widest[0]))}}}}};
    auto largest = parse_job_request(request);
    EXPECT_TRUE(largest) << largest.error().message;
}

}  // namespace
}  // namespace quill
