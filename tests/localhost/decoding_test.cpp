// URL decoding of media requests: UTF-8 repair, percent-decoding, the query
// parameter, the double-decoded path and the extension.
#include <gtest/gtest.h>

#include <string>

#include "localhost/percent_decode.h"
#include "localhost/serve_media.h"
#include "common/utf8.h"

namespace quill::localhost {
namespace {

// The three-byte UTF-8 encoding of U+FFFD; expected strings below repeat it once for each
// replacement they require.
const std::string kFffd = "\xEF\xBF\xBD";

// The expected count of U+FFFD follows how far a sequence stays a possible prefix. E2 82 could
// still begin a three-byte character, so the pair becomes one replacement; A0 may not follow ED,
// so ED A0 80 becomes three.
TEST(LocalhostDecoding, Utf8LossyReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in, out;
    };
    // Two literals are split after a hex escape because a following "b" or "A" is itself a hex
    // digit and would be absorbed into the escape. The NUL case passes its length, 6, since
    // construction from a plain C string would stop at "nul".
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                           // 2-byte
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                         // 3-byte
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},                 // 4-byte
        {"a\xFF" "b", "a" + kFffd + "b"},                         // never valid
        {"\xC0\xAF", kFffd + kFffd},                              // overlong lead
        {"\xE2\x82", kFffd},                                      // truncated at end: one U+FFFD
        {"\xE2\x82" "A", kFffd + "A"},                            // truncated inside
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},                  // surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},      // above U+10FFFF
        {"\x80\x80", kFffd + kFffd},                              // stray continuations
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},  // NUL is valid UTF-8
    };
    for (const auto& c : cases) {
        const std::string repaired = utf8_lossy(c.in);
        EXPECT_EQ(repaired, c.out) << "input bytes: " << c.in;
        EXPECT_TRUE(is_valid_utf8(repaired));
    }
}

TEST(LocalhostDecoding, PercentDecodingKeepsMalformedEscapes) {
    struct Case {
        std::string in, out;
    };
    // An escape counts only when two hex digits follow the percent sign. In "%%41" the first sign
    // is followed by "%4", so it is kept and the scan goes on to decode "%41" as "A".
    const Case cases[] = {
        {"a%20b", "a b"},      {"%2f%2F", "//"},   {"100%", "100%"},    {"%4", "%4"},
        {"%zz", "%zz"},        {"%%41", "%A"},     {"a+b", "a+b"},      {"%C3%A9", "\xC3\xA9"},
        {"%FF", kFffd},        {"%00", std::string(1, '\0')},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
    // Only form decoding turns "+" into a space. The escaped plus must survive as "+", so the
    // replacement has to act on the raw text, not on the decoded result.
    EXPECT_EQ(form_decode_lossy("a+b%2B"), "a b+");
}

TEST(LocalhostDecoding, FirstQueryValueTakesTheFirstOccurrenceDecoded) {
    struct Case {
        std::string query;
        std::optional<std::string> value;
    };
    // Names are decoded before they are compared, and a pair splits at its first "=", so "a=b"
    // stays whole as a value. A name present without a value gives an empty string, which is
    // distinct from nullopt for an absent name.
    const Case cases[] = {
        {"access_token=abc", "abc"},
        {"x=1&access_token=abc&access_token=def", "abc"},
        {"access%5Ftoken=a%62c", "abc"},
        {"access_token", ""},
        {"access_token=", ""},
        {"&&access_token=v&", "v"},
        {"access_token=a=b", "a=b"},
        {"access_tokens=abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(first_query_value(c.query, "access_token"), c.value) << c.query;
}

TEST(LocalhostDecoding, PathIsDecodedTwiceAfterDroppingTheLeadingSlash) {
    struct Case {
        std::string target, path;
    };
    // The query is cut at the first "?". In the "%C3%A9/x.mp4" row the first decoding has to come
    // before the drop: it yields a two-byte character, which goes as a unit and leaves "/x.mp4".
    const Case cases[] = {
        {"//home/u/a.mp4?access_token=x", "/home/u/a.mp4"},
        {"//home/u/a%20b.mp4", "/home/u/a b.mp4"},
        {"//home/u/a%2520b.mp4", "/home/u/a b.mp4"},  // encoded twice
        {"/%2Fhome%2Fu%2Fa.mp4", "/home/u/a.mp4"},
        {"//v/%C3%A9.mp4", "/v/\xC3\xA9.mp4"},
        {"//v/%FF.mp4", "/v/" + kFffd + ".mp4"},
        {"//v/%25FF.mp4", "/v/" + kFffd + ".mp4"},     // invalid after the second decoding
        {"%C3%A9/x.mp4", "/x.mp4"},                    // the first character, not byte, is dropped
        {"//v/a.mp4?x=1?y=2", "/v/a.mp4"},
        {"", ""},
        {"/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(media_path_from_target(c.target), c.path) << c.target;
}

TEST(LocalhostDecoding, ExtensionIsAfterTheLastDotOfTheFinalComponent) {
    struct Case {
        std::string path;
        std::optional<std::string> extension;
    };
    // A dot that starts the final component marks no extension, while a trailing dot gives an
    // empty one. Dots in a parent folder do not count, a trailing slash leaves an empty final
    // component, and letter case is preserved.
    const Case cases[] = {
        {"/v/a.mp4", "mp4"},     {"/v/a.tar.webm", "webm"}, {"/v/video.MP4", "MP4"},
        {"/v.d/noext", std::nullopt},                        {"/v/.mp4", std::nullopt},
        {"/v/a.", ""},           {"/v/..", std::nullopt},   {"/v/a.mp4/", std::nullopt},
        {"a.mkv", "mkv"},        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(media_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace quill::localhost
