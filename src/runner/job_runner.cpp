#include "runner/job_runner.h"

#include <cmath>

#include "common/log.h"
#include "vision/decode/ffmpeg_command.h"
#include "vision/dispatch/pipeline.h"
#include "runner/trigger_builder.h"

namespace quill {

double sampling_rate_of(const JobRequest& request) {
    const double rate = request.samples_per_second;
    return std::isfinite(rate) && rate > 0 ? rate : 2.0;
}

DecodeSettings decode_settings_of(const JobRequest& request, const RunnerSettings& settings) {
    DecodeSettings decode;
    decode.ffmpeg_path = settings.ffmpeg_path.string();
    decode.input = request.input_video;
    decode.sample_rate = sampling_rate_of(request);
    return decode;
}

std::vector<std::string> decode_command_of(const JobRequest& request, const RunnerSettings& settings) {
    const DecodeSettings decode = decode_settings_of(request, settings);
    std::vector<std::string> command = decode_arguments(decode);
    command.insert(command.begin(), decode.ffmpeg_path);
    return command;
}

namespace {

// Stops one worker after everything queued before the stop, and waits until it has
// processed all of it, so every result of the job is out before `done`.
Status drain_worker(const SharedTriggerThread& worker, const char* stopped_line) {
    if (!worker) return {};
    if (auto status = worker->send_stop(); !status) return status;
    log_out(stopped_line);
    worker->wait_exited();
    return {};
}

}  // namespace

Status start_job(const JobRequest& request, const SharedEventSink& sink, JobSlot& slot,
                 const RunnerSettings& settings) {
    std::shared_ptr<RunHandle> run;
    BuiltTriggers built;
    std::uint64_t job_id = 0;
    {
        std::unique_lock lock(slot.mutex);
        if (slot.run) return fail("A job is already running");

        auto triggers = build_triggers(request.triggers, settings, sink);
        if (!triggers) return fail(triggers.error());
        built = std::move(*triggers);

        PipelineSettings pipeline;
        pipeline.decode = decode_settings_of(request, settings);
        pipeline.triggers = built.triggers;

        auto started = run_async(std::move(pipeline));
        if (!started) return fail(started.error());
        run = std::move(*started);
        slot.run = run;
        job_id = ++slot.job_id;
    }

    // A failed run (a file ffmpeg cannot read) still ends the job normally.
    [[maybe_unused]] auto outcome = run->join();
    log_out("[main] Job complete\n");

    // Drain before taking the slot, so stop_job never waits for recognition.
    auto ocr_drained = drain_worker(built.ocr_worker, "[main] Stopped tesseract thread\n");
    auto classifier_drained =
        ocr_drained ? drain_worker(built.classifier_worker, "[main] Stopped tensorflow thread\n") : ocr_drained;

    {
        std::lock_guard lock(slot.mutex);
        if (slot.job_id == job_id) slot.run.reset();
    }
    if (!classifier_drained) return classifier_drained;
    if (auto status = sink->emit("done", true); !status) return status;
    log_out("[main] start_job command exiting\n");
    return {};
}

Status stop_job(JobSlot& slot) {
    log_out("[main] Received stop command\n");
    std::lock_guard lock(slot.mutex);
    if (!slot.run) return fail("no job running");
    if (auto status = slot.run->request_stop(); !status) return status;
    slot.run.reset();
    return {};
}

}  // namespace quill
