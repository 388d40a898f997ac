/*
 * Walks the bytes one sequence at a time with a shared checker that either accepts a whole
 * sequence or says how many bytes to give up. The repairing function replaces that stretch and
 * carries on behind it; the validating one returns at the first. Each step moves at least one byte
 * forward, so both loops end.
 */
#include "utf8_lossy.h"

#include <cstddef>
#include <cstdint>

namespace quill::localhost {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 when it is ill-formed;
// `consumed` is then the length of the maximal subpart to replace (at least 1).
std::size_t well_formed_length(std::string_view s, std::size_t at, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed bounds keep out overlong forms after E0 and F0, the surrogates after ED,
        // and code points above U+10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= s.size()) return 0;
        const std::uint8_t b = byte(at + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return 0;
        // For the bytes E2 82 41, consumed is 2 when 41 fails, so one replacement covers E2 82 and
        // 41 is read afresh.
        consumed = i + 1;
    }
    return length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = well_formed_length(bytes, at, consumed);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out.append(kReplacement);
            at += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t consumed = 0;
        const std::size_t length = well_formed_length(text, at, consumed);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace quill::localhost
