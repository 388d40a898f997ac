// Whole-file writes that never leave a half-written file behind: the text goes
// to a temporary file beside the target, is flushed to disk, and replaces the
// target by rename. Readers see the old contents or the new, nothing between.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace quill::shell {

// Thread-safe for different targets; concurrent writes to one target leave one
// of them whole. `mode` applies to the new file (the executable keeps 0755).
Status write_file_atomically(const std::filesystem::path& target, std::string_view contents, unsigned mode = 0644);

// The whole file as bytes; an Error naming the path when it cannot be read or is
// not a regular file (a folder, a FIFO, a device: never waits for a writer).
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quill::shell
