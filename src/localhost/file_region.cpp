/*
 * Loads a region with a single read_into call and treats a short count as failure, so callers get
 * length bytes or an error.
 */
#include "localhost/file_region.h"

namespace quill::localhost {

Result<std::string> read_region(const FileRegion& region) {
    std::string bytes(static_cast<std::size_t>(region.length), '\0');
    const auto filled = region.file.read_into(region.start, bytes);
    if (!filled) return fail(filled.error());
    if (*filled != bytes.size()) return fail("the file ends before the range does");
    return bytes;
}

}  // namespace quill::localhost
