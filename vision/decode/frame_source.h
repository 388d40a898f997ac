// The frame source: ffmpeg decodes the input to raw RGB at the sampling rate, its
// log tells the frame size, and its output is cut into Frames.
//
// Threads and processes: a FrameSource owns the ffmpeg process, its three
// standard streams and the "ffmpeg_stderr" reader thread from start() until
// finish() (or the destructor), which joins the reader and reaps ffmpeg. A stop
// request starts the "ffmpeg_stop" watchdog thread, also owned and joined here,
// which ends an ffmpeg that has not quit a few seconds after being asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/platform/process.h"
#include "vision/decode/decode_settings.h"
#include "vision/decode/size_channel.h"
#include "vision/frame/frame.h"

namespace quill {

// Reads ffmpeg's standard error line by line until it ends, echoing each line as
// "[ffmpeg.err] ..." and sending the output stream's frame size once.
Status read_ffmpeg_stderr(int stderr_fd, SizeChannelSender sender);

using FrameDispatch = std::function<Status(const Frame&)>;

class FrameSource {
public:
    // How long ffmpeg gets to quit after "q" before SIGTERM, and after SIGTERM
    // before SIGKILL.
    static constexpr std::chrono::seconds kQuitGrace{3};
    static constexpr std::chrono::seconds kTerminateGrace{2};

    // Logs the decode command and starts ffmpeg with three fresh pipes and nothing
    // else inherited, then its error-stream reader. An Error with the OS text when
    // either cannot start; nothing is left running then.
    static Result<std::unique_ptr<FrameSource>> start(const DecodeSettings& settings);

    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;
    ~FrameSource();

    // Waits for the frame size, then reads frames and hands each to `dispatch`
    // until the output ends. A failure text when the run cannot go on. Called once,
    // on one thread.
    Result<void> read_frames(const FrameDispatch& dispatch);

    // Closes ffmpeg's output, joins the reader, reaps ffmpeg. An Error when the
    // reader thread failed. Called once, after read_frames, on the same thread.
    Status finish();

    // Asks ffmpeg to quit ("q" on its standard input) and makes sure it ends.
    // Any thread, any time, also after finish(); the system's text when the
    // request cannot be written (ffmpeg has already gone: "Broken pipe").
    Status request_stop();
    bool stop_requested() const;

private:
    FrameSource(ChildProcess child, double sample_rate);
    void watch_stop();

    const double sample_rate_;
    pid_t pid_;
    Fd stdout_pipe_;
    Fd stderr_pipe_;
    std::thread stderr_reader_;
    bool reader_failed_ = false;  // written by the reader, read after joining it
    std::optional<SizeChannelReceiver> size_;

    // Guards everything below: ffmpeg's standard input, the stop state and the
    // watchdog.
    mutable std::mutex stop_mutex_;
    std::condition_variable ended_changed_;
    Fd stdin_pipe_;
    bool stop_requested_ = false;
    bool ended_ = false;  // ffmpeg has ended; its pid must no longer be signalled
    std::thread stop_watchdog_;
    bool finished_ = false;
};

}  // namespace quill
