// What the frame source decodes and how often it samples it.
#pragma once

#include <optional>
#include <string>

namespace quill {

// What to decode and how often to sample it.
struct DecodeSettings {
    std::string ffmpeg_path = "ffmpeg";
    std::string input;
    std::optional<std::string> input_format;
    // Samples per second: the fps filter's value and the divisor of every timestamp.
    // A positive finite number; fractions such as 0.5 are allowed.
    double sample_rate = 2.0;
};

}  // namespace quill
