// The frame rate a video declares, as ffmpeg describes its input.
//
// The decoder's fps filter repeats pictures to reach a sampling rate above the
// video's own: every extra sample is a copy of a picture already sampled, and
// costs the triggers as much work as a new one. The job runner caps its rate with this.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quill {

// How long ffmpeg gets to describe the input before it is ended.
inline constexpr std::chrono::seconds kFrameRateProbeLimit{15};

// The frame rate on one line of ffmpeg's input description: the larger of the
// video stream's average rate ("29.97 fps") and its base rate ("30 tbr"), as
// ffmpeg prints them ("1k fps" is 1000). Nothing for any other line, for cover
// art ("(attached pic)") and for a video stream that gives neither.
std::optional<double> parse_frame_rate(std::string_view line);

// Runs `ffmpeg -hide_banner -nostdin -i file:INPUT`, which describes the input and
// exits, and returns the first video stream's rate; nothing when the description
// holds none. An Error when ffmpeg cannot start or does not finish within
// kFrameRateProbeLimit (it is then killed). Blocks; any thread.
Result<std::optional<double>> probe_frame_rate(const std::string& ffmpeg_path, const std::string& input);

}  // namespace quill
