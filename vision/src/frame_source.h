// The frame source: ffmpeg decodes the input to raw RGB at a fixed sampling rate,
// its log tells the frame size, and the output stream is cut into Frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "platform/process.h"

namespace quill {

struct Pipeline;

struct OutputSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The decode command's arguments (without the program), in ffmpeg's order.
std::vector<std::string> decode_arguments(const Pipeline& pipeline);

// Logs the command and starts ffmpeg with three fresh pipes and nothing else
// inherited. An Error with the OS text when it cannot start.
Result<ChildProcess> spawn_ffmpeg(const Pipeline& pipeline);

// The command as logged: each option on its own continued line, other arguments
// quoted with backslash escapes.
std::string format_command(std::string_view program, const std::vector<std::string>& args);
// Quotes `text` with backslash escapes (\" \\ \t \r \n, \u{..} for other control
// characters), as used in logs and failure texts.
std::string quote_debug(std::string_view text);

// The frame size on one ffmpeg stream line: nothing when the line does not hold
// one; an Error when it does but a dimension is zero or exceeds 32 bits.
Result<std::optional<OutputSize>> parse_output_size(std::string_view line);

// Reads ffmpeg's standard error line by line, echoes it as "[ffmpeg.err] ...",
// and reports the first output-stream size through `on_size` (once).
// Runs until the stream ends.
class SizeChannelSender;
Status read_ffmpeg_stderr(int stderr_fd, SizeChannelSender sender);

// Stops a run early: writes "q\n" to ffmpeg's standard input.
Status stop_ffmpeg(int ffmpeg_stdin_fd);

}  // namespace quill
