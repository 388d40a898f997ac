// What the frame source decodes and how often it samples it.
#pragma once

#include <cstdint>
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
    // Ask the decoder to skip the pictures no other picture refers to
    // (-skip_frame noref). Every picture it still outputs is exactly the one a
    // full decode gives; a sample is then the last decoded picture at or before
    // its time, at most a run of skipped pictures earlier (1 frame with x264's
    // defaults, 2 with x265's, 3 to 4 with B-frames that are never references).
    // On streams with B-frames this decodes 30-45% fewer pictures; streams
    // without non-reference pictures (VP9, H.264 without B-frames) give the same
    // frames either way. Skipping every B-frame (bidir) is not an option: B-frames
    // are often references (x264's b-pyramid, x265), and the pictures decoded
    // after a skipped one come out corrupted.
    bool skip_non_reference_frames = false;
    // Set: decode only what sample `sample_index` (at sample_index / sample_rate
    // seconds) needs, for the preview of one frame: from `from_seconds` (an input
    // seek) on, and out come the pictures of the last `window_seconds` up to the
    // sample's time, none later, with the timestamps the sampling decode gives
    // them. The last picture out is the one the sampling decode takes for that
    // sample (when any comes out).
    struct OneSample {
        std::uint64_t sample_index = 0;
        double from_seconds = 0;
        double window_seconds = 1e9;
    };
    std::optional<OneSample> one_sample;
};

}  // namespace quill
