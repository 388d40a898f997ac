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
    // Ask the decoder to skip bidirectional (B) frames (-skip_frame bidir): no
    // other frame a decoder needs refers to them, so each sample is then the
    // nearest decoded picture at or before its time, at most a run of B-frames
    // (typically 3 frames, 50 ms at 60 frames per second) earlier than a full
    // decode gives, and decoding costs a third to a half as much on streams with
    // B-frames. Streams without them and decoders that ignore the option give
    // the same frames.
    bool skip_bidirectional_frames = false;
};

}  // namespace quill
