// Frames with real rendered text (ffmpeg drawtext, DejaVu Sans Bold) and the
// English engine from the trained data beside the test executables.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vision/tesseract/shared_tesseract.h"
#include "support/test_video.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace quill::test {

// The data path the application uses: data/tessdata beside the executables.
std::filesystem::path tessdata_dir();

// One RGB frame at `seconds` of a width x height video showing `texts` over the
// lavfi `source` (black by default).
Frame render_text_frame(const std::vector<TextOverlay>& texts, std::uint32_t width, std::uint32_t height,
                        double seconds = 0.5, std::uint64_t frame_num = 1, const std::string& source = "black");

// A 640x360 frame with "HEADSHOT" (white, 40 px) near the top left and
// "ROUND 7" (white, 40 px) near the bottom right, and the crops around each.
const Frame& hud_frame();
Crop headshot_crop();
Crop round_crop();
Crop empty_crop();  // a black area without text
inline constexpr ThresholdFilter kWhiteText{255, 255, 255, 60};

// One engine for the whole test program (initialising costs a few hundred ms).
std::shared_ptr<SharedTesseract> shared_engine();

// The whole file's bytes (empty when unreadable).
std::string read_file(const std::filesystem::path& path);

// The text without surrounding white space.
std::string trimmed(const std::string& text);

}  // namespace quill::test
