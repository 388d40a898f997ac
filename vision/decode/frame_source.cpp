// Starts the "ffmpeg_stderr" reader and "ffmpeg_stop" watchdog threads and joins
// both in finish() (see frame_source.h).
#include "vision/decode/frame_source.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

#include "vision/decode/ffmpeg_command.h"
#include "vision/frame/frame_buffer_pool.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/platform/pipe_size.h"
#include "common/platform/thread_name.h"
#include "common/utf8.h"

namespace quill {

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

Result<std::unique_ptr<FrameSource>> FrameSource::start(const DecodeSettings& settings) {
    auto args = decode_arguments(settings);
    log_out("[debug] ffmpeg command appears below:\n");
    log_out(format_command(settings.ffmpeg_path, args) + "\n");
    auto child = spawn_piped(settings.ffmpeg_path, args);
    if (!child) return fail(child.error());
    if (!child->stdin_pipe || !child->stdout_pipe || !child->stderr_pipe) return fail(Error::missing_value());

    std::unique_ptr<FrameSource> source(new FrameSource(std::move(*child), settings.sample_rate));
    auto [sender, receiver] = make_size_channel();
    source->size_.emplace(std::move(receiver));
    try {
        source->stderr_reader_ = std::thread([source = source.get(), sender = std::move(sender)]() mutable {
            set_current_thread_name("ffmpeg_stderr");
            try {
                auto status = read_ffmpeg_stderr(source->stderr_pipe_.get(), std::move(sender));
                if (!status) log_err("[ffmpeg.err] " + status.error().message + "\n");
            } catch (const std::exception& error) {
                log_err(std::string("[ffmpeg.err] reader failed: ") + error.what() + "\n");
                source->reader_failed_ = true;
            }
        });
    } catch (const std::system_error& error) {
        // The destructor closes ffmpeg's output, which ends it, and reaps it.
        return fail(Error::from_errno(error.code().value()));
    }
    return source;
}

FrameSource::FrameSource(ChildProcess child, double sample_rate)
    : sample_rate_(sample_rate),
      pid_(child.pid),
      stdout_pipe_(std::move(child.stdout_pipe)),
      stderr_pipe_(std::move(child.stderr_pipe)),
      stdin_pipe_(std::move(child.stdin_pipe)) {}

FrameSource::~FrameSource() { (void)finish(); }


Result<void> FrameSource::read_frames(const FrameDispatch& dispatch) {
    auto message = size_->receive();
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
    const int stdout_fd = stdout_pipe_.get();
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
        frame.timestamp = static_cast<double>(frame_num) / sample_rate_;
        if (auto status = dispatch(frame); !status) return fail(status.error());
    }

    log_out("[ffmpeg.out] Finished reading from stdout\n");
    return {};
}

Status FrameSource::finish() {
    if (finished_) return {};
    finished_ = true;
    // Closing our end of ffmpeg's output first makes an ffmpeg that is still
    // writing end (broken pipe), so its error stream closes and the reader returns.
    stdout_pipe_.reset();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    size_.reset();
    stderr_pipe_.reset();

    wait_child_ended(pid_);
    std::thread watchdog;
    {
        std::lock_guard lock(stop_mutex_);
        ended_ = true;
        watchdog = std::move(stop_watchdog_);
    }
    ended_changed_.notify_all();
    if (watchdog.joinable()) watchdog.join();
    reap_child(pid_);

    if (reader_failed_) return fail("a scoped thread panicked");
    return {};
}

Status FrameSource::request_stop() {
    static constexpr char kQuit[] = "q\n";
    std::lock_guard lock(stop_mutex_);
    std::size_t written = 0;
    while (written < 2) {
        ssize_t n = ::write(stdin_pipe_.get(), kQuit + written, 2 - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            return fail(Error::from_errno(errno));
        }
    }
    stop_requested_ = true;
    if (!ended_ && !stop_watchdog_.joinable()) {
        try {
            stop_watchdog_ = std::thread([this] { watch_stop(); });
        } catch (const std::system_error&) {
            // Without a watchdog the quit request still stands; ffmpeg normally obeys it.
        }
    }
    return {};
}

bool FrameSource::stop_requested() const {
    std::lock_guard lock(stop_mutex_);
    return stop_requested_;
}

void FrameSource::watch_stop() {
    set_current_thread_name("ffmpeg_stop");
    std::unique_lock lock(stop_mutex_);
    if (ended_changed_.wait_for(lock, kQuitGrace, [this] { return ended_; })) return;
    log_err("[ffmpeg] ffmpeg did not quit when asked; terminating it\n");
    terminate_child(pid_);
    if (ended_changed_.wait_for(lock, kTerminateGrace, [this] { return ended_; })) return;
    log_err("[ffmpeg] ffmpeg did not end after SIGTERM; killing it\n");
    kill_child(pid_);
}

}  // namespace quill
