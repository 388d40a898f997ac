// The body of a served range: `length` bytes of an open file from `start`.
//
// The region owns the file, so the descriptor lives exactly as long as the region
// does. Move-only; used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "localhost/media_file.h"

namespace quill::localhost {

struct FileRegion {
    MediaFile file;
    std::uint64_t start = 0;
    std::uint64_t length = 0;  // at least 1
};

// Every byte of the region in memory, for callers that want the whole body at once
// (the handler's tests and fuzz target). Fails when reading fails or the file now
// ends before the region does.
Result<std::string> read_region(const FileRegion& region);

}  // namespace quill::localhost
