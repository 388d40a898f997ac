// UTF-8 checks: lossy decoding (one U+FFFD per maximal invalid subpart) and validation.
#include <gtest/gtest.h>

#include "common/utf8.h"

namespace quill {
namespace {

TEST(Utf8LossyTest, KeepsValidTextAndReplacesEachInvalidSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {Case{"", ""}, Case{"HEADSHOT\n", "HEADSHOT\n"}, Case{"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
                          Case{"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},   // 4-byte sequence
                          Case{"a\xFFz", "a" + r + "z"},                   // invalid lead
                          Case{"a\xC3", "a" + r},                          // truncated at the end
                          Case{"\xE2\x82z", r + "z"},                      // truncated inside: one replacement
                          Case{"\xC0\xAF", r + r},                         // overlong lead
                          Case{"\xED\xA0\x80", r + r + r},                 // surrogate
                          Case{"\xF4\x90\x80\x80", r + r + r + r},         // past U+10FFFF
                          Case{"\x80\x80", r + r}}) {                      // lone continuations
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        // Well-formed input is exactly the input that decoding leaves alone.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

}  // namespace
}  // namespace quill
