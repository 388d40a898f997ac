/*
 * Folds each byte into the running checksum with one lookup in a 256-entry table that is computed
 * at compile time.
 */
#include "vision/tensorflow/runtime/crc32c.h"

#include <array>

namespace quill::tf {

namespace {
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Bits leave from the low end (reflected order), so the polynomial constant is
        // bit-reversed too and is XORed in when a 1 drops out.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kTable = make_table();
}  // namespace

std::uint32_t crc32c(std::span<const std::byte> data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto b : data) crc = kTable[(crc ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace quill::tf
