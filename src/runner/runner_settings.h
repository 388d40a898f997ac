// Where a job finds its decoder and OCR data, and where missing OCR data comes
// from. Fixed for the life of the process.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace quill {

struct RunnerSettings {
    std::filesystem::path ffmpeg_path;    // "ffmpeg" beside the executable
    std::filesystem::path tessdata_path;  // "data/tessdata" beside the executable
    std::string tessdata_mirror;          // base address the trained data is fetched from

    // The paths beside the running executable; the mirror from
    // QUILLDRAKE_TESSDATA_MIRROR when set, else the public one.
    static Result<RunnerSettings> beside_executable();
};

}  // namespace quill
