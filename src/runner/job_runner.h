// The backend side of `start_job` and `stop_job`: at most one job at a time in the
// process, guarded by the PipelineState slot.
#pragma once

#include "event_sink.h"
#include "job_request.h"
#include "pipeline_state.h"
#include "runner_settings.h"

namespace quill {

// Runs one whole job and returns when it has ended (blocks the calling task
// thread for the length of the video). Emits `trigger-run` for every result and
// `done` once every worker has drained its queue. An Error with the text for the
// interface when the job cannot start ("A job is already running", a trigger that
// cannot be built, ffmpeg that cannot start) or cannot finish.
Status start_job(const Config& config, const SharedEventSink& sink, PipelineState& state,
                 const RunnerSettings& settings);

// Asks the running job's ffmpeg to quit. Waits only for the slot's lock; safe on
// the shell's main thread. "no job running", or the system's text for a failed
// write (the slot then keeps the job).
Status stop_job(PipelineState& state);

// The sampling rate a request asks for: its samplesPerSecond when that is a
// positive finite number, else 2.
double sampling_rate_of(const Config& config);

}  // namespace quill
