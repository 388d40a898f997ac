// CRC-32C (Castagnoli), the checksum of checkpoint tensor data. Pure function,
// any thread. (leveldb and snappy keep theirs internal, hence this copy.)
#pragma once

#include <cstdint>
#include <span>

namespace quill::tf {

std::uint32_t crc32c(std::span<const std::byte> data);
// The form checkpoints store (rotated and offset, as LevelDB masks its CRCs).
inline std::uint32_t mask_crc(std::uint32_t crc) { return ((crc >> 15) | (crc << 17)) + 0xa282ead8u; }

}  // namespace quill::tf
