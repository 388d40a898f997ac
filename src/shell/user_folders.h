// The per-user and application folders the interface reads and writes, each
// ending with "/". Linux: XDG base directories and the XDG videos folder.
#pragma once

#include <string>

#include "common/error.h"

namespace quill::shell {

std::string user_data_dir();   // $XDG_DATA_HOME, else ~/.local/share
std::string user_cache_dir();  // $XDG_CACHE_HOME, else ~/.cache
std::string user_video_dir();  // the XDG videos folder, else ~/Videos
// The folder of the running executable, where ffmpeg, data/ and
// default-configs/ are.
Result<std::string> application_dir();

}  // namespace quill::shell
