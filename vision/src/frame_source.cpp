#include "frame_source.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

#include "ffmpeg_command.h"
#include "frame_buffer_pool.h"
#include "line_reader.h"
#include "log.h"
#include "pipeline.h"
#include "platform/pipe_size.h"
#include "platform/thread_name.h"
#include "utf8.h"

namespace quill {

Result<ChildProcess> spawn_ffmpeg(const Pipeline& pipeline) {
    auto args = decode_arguments(pipeline);
    log_out("[debug] ffmpeg command appears below:\n");
    log_out(format_command(pipeline.ffmpeg_path, args) + "\n");
    return spawn_piped(pipeline.ffmpeg_path, args);
}

Status read_ffmpeg_stderr(int stderr_fd, SizeChannelSender sender) {
    LineReader reader(stderr_fd);
    std::string line;
    bool in_output_section = false;
    bool size_found = false;
    for (;;) {
        int error_number = 0;
        auto outcome = reader.next(line, error_number);
        if (outcome == LineReader::Outcome::kEnd) break;
        if (outcome == LineReader::Outcome::kError || !is_valid_utf8(line)) {
            std::string reason = outcome == LineReader::Outcome::kError
                                     ? Error::from_errno(error_number).message
                                     : std::string("stream did not contain valid UTF-8");
            log_err("[ffmpeg.err] Error reading ffmpeg stderr: " + reason + "\n");
            log_err("[ffmpeg.err] Attempting to continue reading next line.\n");
            // A broken pipe does not heal: only a decoding problem is worth retrying.
            if (outcome == LineReader::Outcome::kError) break;
            continue;
        }
        if (!size_found) {
            if (line.starts_with("Output #")) {
                in_output_section = true;
            } else if (in_output_section) {
                auto size = parse_output_size(line);
                if (!size || *size) {
                    SizeMessage message = size ? SizeMessage(**size) : SizeMessage(fail(size.error()));
                    if (!sender.send(std::move(message))) return fail(Error::closed_channel());
                    size_found = true;
                }
            }
        }
        log_out("[ffmpeg.err] " + line + "\n");
    }
    log_out("[ffmpeg.err] ffmpeg stderr thread exiting\n");
    return {};
}

namespace {

// Fills `buffer` completely from `fd`; false when the output ends first or a read
// fails (the reason does not matter: either ends the video).
bool fill_from_pipe(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<void> read_frames(const Pipeline& pipeline, int stdout_fd, int stderr_fd, std::thread& stderr_thread,
                         bool& stderr_thread_failed, const FrameDispatch& dispatch) {
    auto [sender, receiver] = make_size_channel();
    try {
        stderr_thread = std::thread([stderr_fd, &stderr_thread_failed, sender = std::move(sender)]() mutable {
            set_current_thread_name("ffmpeg_stderr");
            try {
                auto status = read_ffmpeg_stderr(stderr_fd, std::move(sender));
                if (!status) log_err("[ffmpeg.err] " + status.error().message + "\n");
            } catch (const std::exception& error) {
                log_err(std::string("[ffmpeg.err] reader failed: ") + error.what() + "\n");
                stderr_thread_failed = true;
            }
        });
    } catch (const std::system_error& error) {
        return fail(Error::from_errno(error.code().value()));
    }

    auto message = receiver.receive();
    if (!message) {
        return fail("ffmpeg exited before sending output size. This is likely due to an invalid input file.");
    }
    if (!*message) return fail(message->error());
    const OutputSize size = **message;
    log_out("[ffmpeg] Parsed output size from logs: " + std::to_string(size.width) + "x" +
            std::to_string(size.height) + "\n");

    // The frame size in 32-bit arithmetic, as ffmpeg's raw output is laid out; a
    // size whose product does not fit is caught by the check below.
    const std::uint32_t frame_bytes = size.width * size.height * 3u;
    const std::uint64_t expected_bytes = std::uint64_t{size.width} * size.height * 3u;
    log_out("[ffmpeg.stdout] Allocated buffer of size " + std::to_string(frame_bytes) + "\n");

    // The system's largest default pipe buffer (1 MiB): a frame crosses in a few
    // large copies.
    request_pipe_size(stdout_fd, std::size_t{1} << 20);
    FrameBufferPool buffers;
    for (std::uint64_t frame_num = 0;; ++frame_num) {
        // Each frame is read straight into its own buffer: the one copy out of the
        // pipe is the only one; triggers share it read-only, and it returns to the
        // pool when the last of them is done.
        auto pixels = buffers.acquire(frame_bytes);
        if (!fill_from_pipe(stdout_fd, pixels->data(), pixels->size())) break;
        if (pixels->size() < expected_bytes) return fail("unable to convert vec to imagebuffer (size mismatch)");

        Frame frame;
        frame.width = size.width;
        frame.height = size.height;
        frame.pixels = std::move(pixels);
        frame.frame_num = frame_num;
        frame.timestamp = static_cast<double>(frame_num) / pipeline.fps;
        if (auto status = dispatch(frame); !status) return fail(status.error());
    }

    log_out("[ffmpeg.out] Finished reading from stdout\n");
    if (pipeline.on_complete && *pipeline.on_complete) (*pipeline.on_complete)();
    return {};
}

Status stop_ffmpeg(int ffmpeg_stdin_fd) {
    static constexpr char kQuit[] = "q\n";
    std::size_t written = 0;
    while (written < 2) {
        ssize_t n = ::write(ffmpeg_stdin_fd, kQuit + written, 2 - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            return fail(Error::from_errno(errno));
        }
    }
    return {};
}

}  // namespace quill
