// The process-wide job slot: the running job's run handle, or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "vision/dispatch/pipeline.h"

namespace quill {

// Holding `mutex` is required for every access. An empty `run` means no job is
// running (or the running one has been asked to stop). `job_id` names the job
// that filled the slot, so a job that finishes after being stopped never empties
// a slot a newer job has taken.
//
// start_job holds the lock while it builds triggers (which may download OCR data
// or load a model), so stop_job can wait that long: call it off any thread that
// must stay responsive.
struct JobSlot {
    std::mutex mutex;
    std::shared_ptr<RunHandle> run;
    std::uint64_t job_id = 0;
};

}  // namespace quill
