// A run: one ffmpeg decode of one input, every sampled frame handed to every
// trigger in order on a dedicated pipeline thread.
//
// Threads: run_async starts the "pipeline" thread; the returned RunHandle owns it
// and joins it in join() or, at the latest, in its destructor. The pipeline thread
// owns the run's FrameSource (and through it ffmpeg and its reader thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "vision/decode/decode_settings.h"
#include "vision/dispatch/frame_trigger.h"

namespace quill {

class FrameSource;

struct PipelineSettings {
    DecodeSettings decode;
    std::vector<SharedTrigger> triggers;
    // Called on the pipeline thread after the whole output has been read.
    std::shared_ptr<std::function<void()>> on_complete;
    // Called on the stopping thread after each successful request_stop.
    std::function<void()> on_stop_requested;
};

class RunHandle {
public:
    RunHandle(const RunHandle&) = delete;
    RunHandle& operator=(const RunHandle&) = delete;
    // Asks a run that is still going to stop, then waits for it.
    ~RunHandle();

    // Waits for the end of the run and says whether it succeeded; on failure the
    // text "pipeline should complete: \"...\"" has already gone to standard error
    // and is returned too. Once, from one thread.
    Status join();

    // Asks ffmpeg to quit; the run then ends normally with the frames read so far.
    // Any thread, also while another is in join(), also after the run has ended
    // (then the system's text, "Broken pipe").
    Status request_stop();
    bool stop_requested() const;

private:
    friend Result<std::unique_ptr<RunHandle>> run_async(PipelineSettings settings);
    RunHandle(std::shared_ptr<FrameSource> source, std::function<void()> on_stop_requested)
        : source_(std::move(source)), on_stop_requested_(std::move(on_stop_requested)) {}

    std::shared_ptr<FrameSource> source_;
    const std::function<void()> on_stop_requested_;
    std::thread thread_;
    std::optional<std::string> failure_;  // written by the pipeline thread, read after joining it
    bool joined_ = false;
};

// Starts ffmpeg on the caller's thread, then runs the rest on the pipeline thread.
// An Error when ffmpeg or the thread cannot start; nothing keeps running then.
Result<std::unique_ptr<RunHandle>> run_async(PipelineSettings settings);

// Calls every trigger in order; the first Error ends the dispatch for this frame.
Status dispatch_frame(const std::vector<SharedTrigger>& triggers, const Frame& frame);

}  // namespace quill
