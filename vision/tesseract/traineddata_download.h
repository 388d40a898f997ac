// Fetching a trained-data file from a mirror of the trained-data repository.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace quill {

// GETs `mirror_base` + the file name of `file` (http or https, redirects followed,
// bounded connect and read time-outs) and stores the body at `file`, creating its
// parent directories. A response other than 2xx, an empty body, a transfer cut
// short or a write failure is an Error naming the URL; the body goes to a
// temporary file beside `file` that is renamed into place only when complete, so a
// failed download never leaves a file at `file`. Blocks the calling thread.
Status download_traineddata(const std::filesystem::path& file, const std::string& mirror_base);

}  // namespace quill
