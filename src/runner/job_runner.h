// The backend side of `start_job` and `stop_job`: at most one job at a time in the
// process, guarded by the JobSlot.
#pragma once

#include <string>
#include <vector>

#include "request/job_request.h"
#include "runner/event_sink.h"
#include "runner/job_slot.h"
#include "runner/runner_settings.h"
#include "vision/decode/decode_settings.h"

namespace quill {

// Runs one whole job and returns when it has ended (blocks the calling task
// thread for the length of the video). Emits `trigger-run` for every result and
// `done` once every worker has drained its queue; a run that ended abnormally
// (not stopped) emits `job-failed` {"error": text} just before `done`, and the
// call still succeeds. An event that cannot be delivered stops the job. An Error
// with the text for the interface when the job cannot start ("A job is already
// running", a trigger that cannot be built, ffmpeg that cannot start) or cannot
// finish. After a stop, frames still queued at the workers are dropped.
Status start_job(const JobRequest& request, const SharedEventSink& sink, JobSlot& slot,
                 const RunnerSettings& settings);

// Asks the running job's ffmpeg to quit (and ends it if it does not) and frees the
// slot. Waits for the slot's lock, which start_job holds while it builds triggers
// (up to a minute with an OCR data download): never call it on a window's main
// thread; answer the page when it returns. "no job running", or the system's text
// for a failed write (the slot then keeps the job).
Status stop_job(JobSlot& slot);

// The sampling rate a request asks for: its samplesPerSecond when that is a
// positive finite number, else 2.
double sampling_rate_of(const JobRequest& request);

// Rates up to this are sampled as asked without looking at the video: below the
// frame rate of any video but a slide show, where the few repeated samples cost
// little, and not worth a second ffmpeg start per job.
inline constexpr double kUncheckedSamplingRate = 2.0;

// The rate start_job samples at: sampling_rate_of(request), and a rate above
// kUncheckedSamplingRate capped at the video's frame rate (ffmpeg describes the
// video first; a rate it cannot tell leaves the request's rate). Says on standard
// error when it changes the rate. Blocks for the description (seconds at most).
double capped_sampling_rate(const JobRequest& request, const RunnerSettings& settings);

// The highest sampling rate at which the decoder skips non-reference pictures when
// the request allows it. Skipping moves a sample earlier by at most a run of
// skipped pictures: 17 ms at 60 frames per second with x264's defaults, 100 ms for
// three non-reference B-frames in a row at 30 frames per second, a fifth of the
// 500 ms between samples at this rate. Finer sampling asks for finer timing, so
// it decodes every picture.
inline constexpr double kFastDecodeMaxRate = 2.0;

// What the job's frame source decodes, and the decoder's full command line
// (program first) as start_job would run it, for tools and benchmarks.
DecodeSettings decode_settings_of(const JobRequest& request, const RunnerSettings& settings);
// The same at a given sampling rate (start_job passes capped_sampling_rate).
DecodeSettings decode_settings_at(const JobRequest& request, const RunnerSettings& settings, double rate);
std::vector<std::string> decode_command_of(const JobRequest& request, const RunnerSettings& settings);

}  // namespace quill
