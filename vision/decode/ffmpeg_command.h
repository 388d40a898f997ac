// Rendering and reading ffmpeg's command line and log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "vision/decode/decode_settings.h"
#include "vision/decode/size_channel.h"

namespace quill {

// The decode command's arguments (without the program), in ffmpeg's order.
std::vector<std::string> decode_arguments(const DecodeSettings& settings);

// The command as logged: each option on its own continued line, every other
// argument quoted with quote_debug.
std::string format_command(std::string_view program, const std::vector<std::string>& args);

// `text` in double quotes with backslash escapes: \" \\ \t \r \n \0, and \u{hex}
// for other control characters.
std::string quote_debug(std::string_view text);

// The frame size on one ffmpeg stream line: nothing when the line holds none; an
// Error when it does but a dimension is zero or does not fit in 32 bits. The
// search is bounded: a line that would take it too long is logged to standard
// error as skipped, and gives nothing.
Result<std::optional<OutputSize>> parse_output_size(std::string_view line);

// Shortest decimal text of a sampling rate ("2", "0.5", "29.97").
std::string format_rate(double rate);

}  // namespace quill
