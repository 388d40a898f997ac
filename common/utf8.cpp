/*
 * Checks or repairs UTF-8 by looking up, for each lead byte, how many bytes must follow and which
 * range the second one may take. ASCII bytes skip that lookup. is_valid_utf8 stops at the first
 * sequence that sequence_length rejects, while utf8_lossy walks the bytes itself because it must
 * know how far a broken sequence got.
 */
#include "common/utf8.h"

#include <algorithm>
#include <cstdint>

namespace quill {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
    int continuation_count;   // bytes after the lead
    std::uint8_t second_min;  // allowed range of the byte right after the lead
    std::uint8_t second_max;
};

// Ranges from the Unicode well-formed UTF-8 table; count 0 marks an invalid lead.
LeadByte classify(std::uint8_t lead) {
    // 0xC0 and 0xC1 are left out, since they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    // A second byte below 0xA0 would be an overlong form of a code point under U+0800.
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    // A second byte below 0x90 would be an overlong form of a code point under U+10000.
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};  // up to U+10FFFF
    return {0, 0, 0};
}

// Length of the well-formed sequence starting at `i`, or 0 when there is none.
std::size_t sequence_length(std::string_view bytes, std::size_t i) {
    const LeadByte kind = classify(static_cast<std::uint8_t>(bytes[i]));
    const auto extra = static_cast<std::size_t>(kind.continuation_count);
    // i + extra is the index of the last byte needed: a three-byte lead at 5 needs index 7, so the
    // text must have at least 8 bytes.
    if (extra == 0 || i + extra >= bytes.size()) return 0;
    for (std::size_t k = 0; k < extra; ++k) {
        const auto byte = static_cast<std::uint8_t>(bytes[i + 1 + k]);
        const std::uint8_t min = k == 0 ? kind.second_min : 0x80;
        const std::uint8_t max = k == 0 ? kind.second_max : 0xBF;
        if (byte < min || byte > max) return 0;
    }
    return extra + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const LeadByte kind = classify(lead);
        std::size_t j = i + 1;
        bool complete = kind.continuation_count > 0;
        for (int k = 0; complete && k < kind.continuation_count; ++k, ++j) {
            if (j >= bytes.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<std::uint8_t>(bytes[j]);
            const std::uint8_t min = k == 0 ? kind.second_min : 0x80;
            const std::uint8_t max = k == 0 ? kind.second_max : 0xBF;
            if (byte < min || byte > max) complete = false;
            if (!complete) break;
        }
        if (complete) {
            out.append(bytes.substr(i, j - i));
        } else {
            // After a failure j rests on the first byte that did not fit, and that byte is read
            // again as a lead. E2 82 41 gives one replacement for the first two bytes, then the
            // letter A.
            out.append(kReplacement);
            j = std::max(j, i + 1);
        }
        i = j;
    }
    return out;
}

}  // namespace quill
