#include "runner/job_runner.h"

#include <cmath>
#include <mutex>

#include "common/log.h"
#include "vision/decode/ffmpeg_command.h"
#include "vision/decode/frame_rate_probe.h"
#include "vision/dispatch/pipeline.h"
#include "runner/trigger_builder.h"

namespace quill {

double sampling_rate_of(const JobRequest& request) {
    const double rate = request.samples_per_second;
    return std::isfinite(rate) && rate > 0 ? rate : 2.0;
}

DecodeSettings decode_settings_at(const JobRequest& request, const RunnerSettings& settings, double rate) {
    DecodeSettings decode;
    decode.ffmpeg_path = settings.ffmpeg_path.string();
    decode.input = request.input_video;
    decode.sample_rate = rate;
    decode.skip_non_reference_frames = request.fast_decode && decode.sample_rate <= kFastDecodeMaxRate;
    return decode;
}

DecodeSettings decode_settings_of(const JobRequest& request, const RunnerSettings& settings) {
    return decode_settings_at(request, settings, sampling_rate_of(request));
}

double capped_sampling_rate(const JobRequest& request, const RunnerSettings& settings) {
    const double requested = request.samples_per_second;
    if (!(std::isfinite(requested) && requested > 0)) {
        log_err("[main] samplesPerSecond " + format_rate(requested) +
                " is not a positive number; sampling 2 frames per second instead\n");
        return 2.0;
    }
    if (requested <= kUncheckedSamplingRate) return requested;
    auto frame_rate = probe_frame_rate(settings.ffmpeg_path.string(), request.input_video);
    if (!frame_rate) {
        log_err("[main] the frame rate of " + request.input_video + " is unknown (" + frame_rate.error().message +
                "); sampling " + format_rate(requested) + " frames per second as asked\n");
        return requested;
    }
    if (!*frame_rate || requested <= **frame_rate) return requested;
    log_err("[main] samplesPerSecond " + format_rate(requested) + " is above the video's frame rate of " +
            format_rate(**frame_rate) + "; sampling " + format_rate(**frame_rate) + " frames per second instead\n");
    return **frame_rate;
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

// The job's events: passed through to the caller's sink until one cannot be
// delivered (the window is gone, standard output is closed); that stops the job,
// since nobody receives its results any more. emit() from any thread.
class StopWhenUndeliverable final : public EventSink {
public:
    explicit StopWhenUndeliverable(SharedEventSink sink) : sink_(std::move(sink)) {}

    Status emit(std::string_view event, const nlohmann::json& payload) override {
        auto status = sink_->emit(event, payload);
        if (!status) stop(status.error().message);
        return status;
    }

    // The run to stop; a delivery that failed before it started stops it at once.
    void attach(std::shared_ptr<RunHandle> run) {
        std::lock_guard lock(mutex_);
        run_ = std::move(run);
        if (failed_) (void)run_->request_stop();
    }

    void detach() {
        std::lock_guard lock(mutex_);
        run_.reset();
    }

private:
    void stop(const std::string& reason) {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        failed_ = true;
        log_err("[main] events can no longer be delivered (" + reason + "); stopping the job\n");
        if (run_) (void)run_->request_stop();
    }

    const SharedEventSink sink_;
    std::mutex mutex_;
    std::shared_ptr<RunHandle> run_;
    bool failed_ = false;
};

void discard_frames(const BuiltTriggers& built) {
    if (built.ocr_worker) built.ocr_worker->discard_frames();
    if (built.classifier_worker) built.classifier_worker->discard_frames();
}

}  // namespace

Status start_job(const JobRequest& request, const SharedEventSink& caller_sink, JobSlot& slot,
                 const RunnerSettings& settings) {
    auto sink = std::make_shared<StopWhenUndeliverable>(caller_sink);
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
        pipeline.decode = decode_settings_at(request, settings, capped_sampling_rate(request, settings));
        pipeline.triggers = built.triggers;
        // After a stop nobody waits for the results: queued frames are dropped
        // instead of recognised.
        pipeline.on_stop_requested = [ocr = built.ocr_worker, classifier = built.classifier_worker] {
            if (ocr) ocr->discard_frames();
            if (classifier) classifier->discard_frames();
        };

        auto started = run_async(std::move(pipeline));
        if (!started) return fail(started.error());
        run = std::move(*started);
        slot.run = run;
        job_id = ++slot.job_id;
    }
    sink->attach(run);

    // A run that ends abnormally (a file ffmpeg cannot read) still ends the job
    // with `done`, announced by `job-failed`; a stopped run is never a failure.
    auto outcome = run->join();
    log_out("[main] Job complete\n");
    const bool stopped = run->stop_requested();
    sink->detach();
    if (stopped) discard_frames(built);

    // Drain before taking the slot, so stop_job never waits for recognition.
    auto ocr_drained = drain_worker(built.ocr_worker, "[main] Stopped tesseract thread\n");
    auto classifier_drained =
        ocr_drained ? drain_worker(built.classifier_worker, "[main] Stopped tensorflow thread\n") : ocr_drained;

    {
        std::lock_guard lock(slot.mutex);
        if (slot.job_id == job_id) slot.run.reset();
    }
    if (!classifier_drained) return classifier_drained;
    if (!outcome && !stopped) {
        if (auto status = sink->emit("job-failed", {{"error", outcome.error().message}}); !status) return status;
    }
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
