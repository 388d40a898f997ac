// The frame source: ffmpeg decodes the input to raw RGB at the pipeline's sampling
// rate, its log tells the frame size, and its output is cut into Frames.
//
// Threads: spawn_ffmpeg runs on the caller's thread; read_frames on the pipeline
// thread, where it starts the "ffmpeg_stderr" reader. The size channel is the only
// state the two share.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "error.h"
#include "frame.h"
#include "platform/process.h"
#include "size_channel.h"

namespace quill {

struct Pipeline;

// Logs the decode command and starts ffmpeg with three fresh pipes and nothing
// else inherited. An Error with the OS text when it cannot start.
Result<ChildProcess> spawn_ffmpeg(const Pipeline& pipeline);

// Reads ffmpeg's standard error line by line until it ends, echoing each line as
// "[ffmpeg.err] ..." and sending the output stream's frame size once.
Status read_ffmpeg_stderr(int stderr_fd, SizeChannelSender sender);

// The frame reader. Starts the error-stream reader in `stderr_thread` (the caller
// joins it), waits for the size, then reads frames from `stdout_fd` and hands each
// to `dispatch` until the output ends. Calls the pipeline's on_complete after a
// complete read. A failure text when the run cannot go on.
using FrameDispatch = std::function<Status(const Frame&)>;
Result<void> read_frames(const Pipeline& pipeline, int stdout_fd, int stderr_fd, std::thread& stderr_thread,
                         bool& stderr_thread_failed, const FrameDispatch& dispatch);

// Stops a run early: writes "q\n" to ffmpeg's standard input.
Status stop_ffmpeg(int ffmpeg_stdin_fd);

}  // namespace quill
