// Small real videos made with ffmpeg at test time: lavfi testsrc2 with drawtext
// overlays (DejaVu fonts) at known times and places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quill::test {

struct TextOverlay {
    std::string text;
    double from_seconds = 0;  // shown while from <= t < to
    double to_seconds = 1e9;
    int x = 10;  // top-left of the text, pixels
    int y = 10;
    int font_size = 32;
    std::string color = "white";
    std::string box_color;  // a solid box behind the text when set
};

struct VideoSpec {
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    int fps = 30;
    double seconds = 2.0;
    std::string codec = "libx264";  // "libvpx-vp9" for webm
    std::string source = "testsrc2";  // any lavfi source taking size and rate; "black" for color=black
    // Encoder options; when unset, quick ones per codec (x264 "ultrafast", which
    // makes no B-frames; VP9 "realtime"). Empty: the encoder's defaults.
    std::optional<std::vector<std::string>> encoder_args;
    std::vector<TextOverlay> texts;
};

// Writes the video to `path` (the container follows the extension) and returns
// the path. Throws std::runtime_error with ffmpeg's log when it fails.
std::filesystem::path make_test_video(const std::filesystem::path& path, const VideoSpec& video);

// The drawtext-ready path of the DejaVu Sans Bold font.
std::string test_font_file();

}  // namespace quill::test
