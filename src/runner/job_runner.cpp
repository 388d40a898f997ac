#include "job_runner.h"

#include <cmath>

#include "log.h"
#include "frame_source.h"
#include "pipeline.h"
#include "trigger_builder.h"

namespace quill {

double sampling_rate_of(const Config& config) {
    const double rate = config.samples_per_second;
    return std::isfinite(rate) && rate > 0 ? rate : 2.0;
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

Status start_job(const Config& config, const SharedEventSink& sink, PipelineState& state,
                 const RunnerSettings& settings) {
    PipelineThread pipeline_thread;
    BuiltTriggers built;
    std::uint64_t job_id = 0;
    {
        std::unique_lock slot(state.mutex);
        if (state.ffmpeg_stdin) return fail("A job is already running");

        Pipeline pipeline;
        auto triggers = build_triggers(config.triggers, settings, sink);
        if (!triggers) return fail(triggers.error());
        built = std::move(*triggers);

        pipeline.set_ffmpeg_path(settings.ffmpeg_path.string());
        pipeline.set_input(config.input_video);
        pipeline.fps = sampling_rate_of(config);
        for (const auto& trigger : built.triggers) pipeline.add_trigger(trigger);

        auto run = run_async(std::move(pipeline));
        if (!run) return fail(run.error());
        state.ffmpeg_stdin = std::move(run->ffmpeg_stdin);
        job_id = ++state.job_id;
        pipeline_thread = std::move(run->thread);
    }

    // A failed run (a file ffmpeg cannot read) still ends the job normally.
    [[maybe_unused]] auto outcome = pipeline_thread.join();
    log_out("[main] Job complete\n");

    // Drain before taking the slot, so stop_job never waits for recognition.
    auto ocr_drained = drain_worker(built.ocr_worker, "[main] Stopped tesseract thread\n");
    auto classifier_drained =
        ocr_drained ? drain_worker(built.classifier_worker, "[main] Stopped tensorflow thread\n") : ocr_drained;

    std::lock_guard slot(state.mutex);
    if (state.job_id == job_id) state.ffmpeg_stdin.reset();
    if (!classifier_drained) return classifier_drained;
    if (auto status = sink->emit("done", true); !status) return status;
    log_out("[main] start_job command exiting\n");
    return {};
}

Status stop_job(PipelineState& state) {
    log_out("[main] Received stop command\n");
    std::lock_guard slot(state.mutex);
    if (!state.ffmpeg_stdin) return fail("no job running");
    if (auto status = stop_ffmpeg(state.ffmpeg_stdin.get()); !status) return status;
    state.ffmpeg_stdin.reset();
    return {};
}

}  // namespace quill
