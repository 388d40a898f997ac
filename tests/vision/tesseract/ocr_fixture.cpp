/*
 * Renders text into a short video, decodes one frame of it with ffmpeg and wraps the RGB bytes in
 * a Frame for the OCR tests. The sample frame and the engine are built on first use and then
 * shared by later callers in the same process. A failed step throws, and a throw while a static is
 * being built leaves it unset, so the next call tries again. The crops are tied to the pixel
 * positions of the sample frame's texts and must move with them.
 */
#include "ocr_fixture.h"

#include <fstream>
#include <stdexcept>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill::test {

std::filesystem::path tessdata_dir() { return bin_dir() / "data" / "tessdata"; }

Frame render_text_frame(const std::vector<TextOverlay>& texts, std::uint32_t width, std::uint32_t height, double seconds,
                        std::uint64_t frame_num, const std::string& source) {
    TempDir dir;
    VideoSpec recording;
    recording.width = width;
    recording.height = height;
    // The extra half second keeps the seek position inside the video, so that there is still a
    // frame to decode at `seconds`.
    recording.seconds = seconds + 0.5;
    recording.source = source;
    recording.texts = texts;
    const auto video = make_test_video(dir / "text.mp4", recording);
    const auto raw = dir / "frame.rgb";
    const auto outcome = run_process(bin_dir() / "ffmpeg",
                                     {"-hide_banner", "-loglevel", "error", "-ss", std::to_string(seconds), "-i",
                                      video.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                      raw.string()},
                                     {}, std::chrono::seconds(60));
    if (outcome.exit_code != 0) throw std::runtime_error("ffmpeg could not decode a frame: " + outcome.err);
    const std::string data = read_file(raw);
    PixelBytes bytes(data.begin(), data.end());
    // An output that could not be read arrives here as zero bytes and fails this check too: 640 x
    // 360 needs exactly 691200.
    if (bytes.size() != std::size_t{width} * height * 3) throw std::runtime_error("unexpected frame size");
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::make_shared<const PixelBytes>(std::move(bytes));
    frame.frame_num = frame_num;
    // Two frames per second by convention: frame 7 is stamped 3.5, whatever `seconds` was.
    frame.timestamp = static_cast<double>(frame_num) / 2.0;
    return frame;
}

const Frame& hud_frame() {
    static const Frame frame = [] {
        TextOverlay headshot;
        headshot.text = "HEADSHOT";
        headshot.x = 40;
        headshot.y = 40;
        headshot.font_size = 40;
        TextOverlay round;
        round.text = "ROUND 7";
        round.x = 400;
        round.y = 270;
        round.font_size = 40;
        return render_text_frame({headshot, round}, 640, 360, 0.5, 7);
    }();
    return frame;
}

// Pixel boxes converted to percent of 640 x 360.
Crop headshot_crop() { return Crop{20.0 / 6.4, 20.0 / 3.6, 300.0 / 6.4, 80.0 / 3.6}; }
// Spans x 380..610 and y 250..330, around the text drawn at 400, 270.
Crop round_crop() { return Crop{380.0 / 6.4, 250.0 / 3.6, 230.0 / 6.4, 80.0 / 3.6}; }
Crop empty_crop() { return Crop{10.0 / 6.4, 180.0 / 3.6, 200.0 / 6.4, 60.0 / 3.6}; }

std::shared_ptr<SharedTesseract> shared_engine() {
    static const std::shared_ptr<SharedTesseract> engine = [] {
        auto created = init_tesseract_engine(tessdata_dir().string(), "eng");
        if (!created) throw std::runtime_error("engine: " + created.error().message);
        return *created;
    }();
    return engine;
}

std::string read_file(const std::filesystem::path& path) {
    // Opening at the end makes tellg() the file size, hence the seek back before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f");
    // Without this return, substr would get npos as its start and throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f");
    return text.substr(first, last - first + 1);
}

}  // namespace quill::test
