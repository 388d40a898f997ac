/*
 * Removes repeated characters from a list, keeping the order of first appearance.
 */
#include "request/character_list.h"

#include <unordered_set>

#include "common/utf8.h"

namespace quill::request {

namespace {

// The length of the UTF-8 sequence that starts with `lead`; the text is known valid.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

Result<std::string> distinct_characters(std::string_view text) {
    // Has to come first: sequence_length trusts the lead byte, and the loop steps by what it
    // returns.
    if (!is_valid_utf8(text)) return fail("expected UTF-8 text");
    std::string out;
    // The views point into `text`, not into `out`, whose buffer can move as it grows.
    std::unordered_set<std::string_view> seen;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
        const std::string_view character = text.substr(at, length);
        at += length;
        if (seen.insert(character).second) out += character;
    }
    // Repeats do not count towards the limit, so a long text with few different characters passes.
    if (seen.size() > kMaxListedCharacters) {
        return fail("expected at most " + std::to_string(kMaxListedCharacters) + " different characters, got " +
                    std::to_string(seen.size()));
    }
    return out;
}

}  // namespace quill::request
