// The process-wide job slot: the running job's ffmpeg standard input, or nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/pipe.h"

namespace quill {

// Holding `mutex` is required for every access. An invalid `ffmpeg_stdin` means
// no job is running. `job_id` names the job that filled the slot, so a job that
// finishes after being stopped never empties a slot a newer job has taken.
struct PipelineState {
    std::mutex mutex;
    Fd ffmpeg_stdin;
    std::uint64_t job_id = 0;
};

}  // namespace quill
