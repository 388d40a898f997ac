// Runner settings for tests that run jobs: the build's ffmpeg and trained data,
// and a trained-data mirror where nothing listens, so nothing is ever downloaded.
// Header only: only tests that link the runner include it.
#pragma once

#include "runner/runner_settings.h"
#include "support/temp_dir.h"

namespace quill::test {

inline RunnerSettings runner_settings() {
    RunnerSettings s;
    s.ffmpeg_path = bin_dir() / "ffmpeg";
    s.tessdata_path = bin_dir() / "data" / "tessdata";
    s.tessdata_mirror = "http://127.0.0.1:1/tesseract-ocr/tessdata/raw/4.00/";
    return s;
}

}  // namespace quill::test
