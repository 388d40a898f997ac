#include "pipeline.h"

#include <system_error>

#include "ffmpeg_command.h"
#include "frame_source.h"
#include "log.h"

namespace quill {

Status dispatch_frame(const std::vector<SharedTrigger>& triggers, const Frame& frame) {
    for (const auto& trigger : triggers) {
        if (auto status = trigger->on_frame(frame); !status) return status;
    }
    return {};
}

PipelineThread::~PipelineThread() {
    // Like dropping a join handle: the run goes on by itself and owns its state.
    if (thread_.joinable()) thread_.detach();
}

Status PipelineThread::join() {
    thread_.join();
    if (failure_ && *failure_) return fail(**failure_);
    return {};
}

namespace {

// The body of the pipeline thread. Owns the run's pipeline and both output pipes.
// Returns the failure text when the run did not complete.
std::optional<std::string> run_pipeline(Pipeline pipeline, Fd stdout_pipe, Fd stderr_pipe, pid_t ffmpeg_pid) {
    std::thread stderr_thread;
    bool stderr_thread_failed = false;
    auto dispatch = [&pipeline](const Frame& frame) { return dispatch_frame(pipeline.triggers, frame); };
    auto outcome = read_frames(pipeline, stdout_pipe.get(), stderr_pipe.get(), stderr_thread, stderr_thread_failed,
                               dispatch);

    // Closing our end of ffmpeg's output first makes an ffmpeg that is still
    // writing end (broken pipe), so its error stream closes and the reader returns.
    stdout_pipe.reset();
    if (stderr_thread.joinable()) stderr_thread.join();
    stderr_pipe.reset();
    reap_child(ffmpeg_pid);

    if (stderr_thread_failed) return std::string("a scoped thread panicked");
    if (!outcome) return "pipeline should complete: " + quote_debug(outcome.error().message);
    return std::nullopt;
}

}  // namespace

Result<RunHandle> run_async(Pipeline pipeline) {
    log_out("\n[quilldrake] run_async()\n");
    ignore_sigpipe();
    auto child = spawn_ffmpeg(pipeline);
    if (!child) return fail(child.error());
    if (!child->stdin_pipe || !child->stdout_pipe || !child->stderr_pipe) return fail(Error::none());

    RunHandle handle;
    handle.thread.failure_ = std::make_shared<std::optional<std::string>>();
    try {
        handle.thread.thread_ =
            std::thread([pipeline = std::move(pipeline), out = std::move(child->stdout_pipe),
                         err = std::move(child->stderr_pipe), pid = child->pid,
                         failure = handle.thread.failure_]() mutable {
                *failure = run_pipeline(std::move(pipeline), std::move(out), std::move(err), pid);
                if (*failure) log_err(**failure + "\n");
            });
    } catch (const std::system_error& error) {
        // The lambda never ran: its captures (and so ffmpeg's output pipes) are
        // released here, which makes ffmpeg end; reap it.
        reap_child(child->pid);
        return fail(Error::from_errno(error.code().value()));
    }
    handle.ffmpeg_stdin = std::move(child->stdin_pipe);
    return handle;
}

}  // namespace quill
