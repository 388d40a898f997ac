// Where the running executable lives: ffmpeg, data/tessdata and the debug image
// are looked up beside it.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace quill {

// The directory holding the running executable (absolute).
Result<std::filesystem::path> executable_dir();

// The decoder's file name beside the executable on this platform.
inline constexpr const char* kFfmpegFileName = "ffmpeg";

}  // namespace quill
