/*
 * Builds the settings from the folder of the running executable, and fails when that folder cannot
 * be determined.
 */
#include "runner/runner_settings.h"

#include <cstdlib>

#include "common/platform/executable_dir.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace quill {

Result<RunnerSettings> RunnerSettings::beside_executable() {
    auto dir = executable_dir();
    if (!dir) return fail(dir.error());
    RunnerSettings settings;
    settings.ffmpeg_path = *dir / kFfmpegFileName;
    settings.tessdata_path = *dir / "data" / "tessdata";
    const char* mirror = std::getenv("QUILLDRAKE_TESSDATA_MIRROR");
    // An empty variable counts as unset, so it also selects kDefaultTessdataMirror.
    settings.tessdata_mirror = mirror && *mirror ? mirror : std::string(kDefaultTessdataMirror);
    return settings;
}

}  // namespace quill
