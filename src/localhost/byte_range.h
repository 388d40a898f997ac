// HTTP byte-range sets ("bytes=0-99,-500") resolved against a file size.
//
// Forms: "start-end", "start-" (to the end) and "-suffix" (the last bytes). An end
// beyond the file is cut to the last byte; a suffix longer than the file means the
// whole file; ranges that select nothing (starting at or after the end, or a zero
// suffix) are dropped. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace quill::localhost {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;  // never 0
};

// Why a Range value cannot be served.
enum class RangeFailure {
    kMalformed,      // not a byte-range set
    kUnsatisfiable,  // a set that selects no byte of the file (answered with 416)
};

struct RangeError {
    RangeFailure kind;
    std::string message;
};

// An empty value gives no ranges. Otherwise the value must start with "bytes="
// (lower case) and be a byte-range set (kMalformed). A range whose end is before
// its start, or a set none of whose ranges overlaps the file, is kUnsatisfiable.
tl::expected<std::vector<ByteRange>, RangeError> parse_byte_ranges(std::string_view value,
                                                                   std::uint64_t file_size);

}  // namespace quill::localhost
