// A run: one ffmpeg decode of one input, every sampled frame handed to every
// trigger in order on a dedicated pipeline thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "frame_trigger.h"
#include "platform/pipe.h"

namespace quill {

struct Pipeline {
    std::string ffmpeg_path = "ffmpeg";
    std::string input;
    std::optional<std::string> input_format;
    // Samples per second: the fps filter's value and the divisor of every timestamp.
    // A positive finite number; fractions such as 0.5 are allowed.
    double fps = 2.0;
    std::vector<SharedTrigger> triggers;
    std::shared_ptr<std::function<void()>> on_complete;

    void set_ffmpeg_path(std::string path) { ffmpeg_path = std::move(path); }
    void set_input(std::string path) { input = std::move(path); }
    void add_trigger(SharedTrigger trigger) { triggers.push_back(std::move(trigger)); }
};

// The pipeline thread. join() waits for the end of the run and says whether it
// succeeded; on failure the text "pipeline should complete: \"...\"" has already
// gone to standard error and is returned too. Joining twice is not allowed.
struct RunHandle;

class PipelineThread {
public:
    PipelineThread() = default;
    PipelineThread(PipelineThread&&) noexcept = default;
    PipelineThread& operator=(PipelineThread&&) noexcept = default;
    ~PipelineThread();

    Status join();
    bool joinable() const { return thread_.joinable(); }

private:
    friend Result<RunHandle> run_async(Pipeline pipeline);
    std::thread thread_;
    std::shared_ptr<std::optional<std::string>> failure_;
};

struct RunHandle {
    PipelineThread thread;
    // ffmpeg's standard input, for stop_ffmpeg. Closing it does not stop ffmpeg.
    Fd ffmpeg_stdin;
};

// Starts ffmpeg on the caller's thread, then runs the rest on the pipeline thread.
// An Error when ffmpeg or the thread cannot start; nothing keeps running then.
Result<RunHandle> run_async(Pipeline pipeline);

// Calls every trigger in order; the first Error ends the dispatch for this frame.
Status dispatch_frame(const std::vector<SharedTrigger>& triggers, const Frame& frame);

}  // namespace quill
