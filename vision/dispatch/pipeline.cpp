// Starts and joins the "pipeline" thread (see pipeline.h).
#include "vision/dispatch/pipeline.h"

#include <system_error>

#include "common/log.h"
#include "common/platform/process.h"
#include "vision/decode/ffmpeg_command.h"
#include "vision/decode/frame_source.h"

namespace quill {

Status dispatch_frame(const std::vector<SharedTrigger>& triggers, const Frame& frame) {
    for (const auto& trigger : triggers) {
        if (auto status = trigger->on_frame(frame); !status) return status;
    }
    return {};
}

RunHandle::~RunHandle() {
    // Not joinable means that join() has already run or that the thread never started, so there is
    // no run to stop.
    if (!thread_.joinable()) return;
    (void)request_stop();
    thread_.join();
}

Status RunHandle::join() {
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    // Reading failure_ needs no lock because the join above orders it after the pipeline thread's
    // write.
    if (failure_) return fail(*failure_);
    return {};
}

Status RunHandle::request_stop() {
    if (auto status = source_->request_stop(); !status) return status;
    if (on_stop_requested_) on_stop_requested_();
    return {};
}

bool RunHandle::stop_requested() const { return source_->stop_requested(); }

namespace {

// The body of the pipeline thread. Returns the failure text when the run did not
// complete.
std::optional<std::string> run_pipeline(const PipelineSettings& settings, FrameSource& source) {
    auto dispatch = [&settings](const Frame& frame) { return dispatch_frame(settings.triggers, frame); };
    auto outcome = source.read_frames(dispatch);
    // Runs before finish(), so it is called even when finish() then reports an error, but not
    // after a failed read.
    if (outcome && settings.on_complete && *settings.on_complete) (*settings.on_complete)();
    // Called after a failed read too, since it joins the reader and reaps ffmpeg. Its own error is
    // returned ahead of the read failure.
    auto finished = source.finish();

    if (!finished) return finished.error().message;
    if (!outcome) return "pipeline should complete: " + quote_debug(outcome.error().message);
    return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<RunHandle>> run_async(PipelineSettings settings) {
    log_out("\n[quilldrake] run_async()\n");
    // With SIGPIPE ignored, writing "q" to an ffmpeg that has gone returns an error instead of
    // ending the process.
    ignore_sigpipe();
    auto started = FrameSource::start(settings.decode);
    if (!started) return fail(started.error());
    std::shared_ptr<FrameSource> source = std::move(*started);

    // on_stop_requested is copied here, before settings is moved into the thread's closure below.
    std::unique_ptr<RunHandle> handle(new RunHandle(source, settings.on_stop_requested));
    try {
        // The closure shares the source but holds only a raw pointer to the handle. That pointer
        // stays valid because ~RunHandle joins the thread before the members go away.
        handle->thread_ = std::thread([settings = std::move(settings), source, handle = handle.get()] {
            handle->failure_ = run_pipeline(settings, *source);
            if (handle->failure_) log_err(*handle->failure_ + "\n");
        });
    } catch (const std::system_error& error) {
        // The source's destructor (with the last reference, here) ends and reaps ffmpeg.
        return fail(Error::from_errno(error.code().value()));
    }
    return handle;
}

}  // namespace quill
