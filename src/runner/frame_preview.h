// The live preview's reading of one frame, made by processing's own code: the
// sample a job would take at the player's time (same ffmpeg decode, sampling
// rate and fast-decode setting), prepared by the OCR trigger's preparation and
// read by the same Tesseract engine with the same hints (or the same taught
// glyphs). What the preview shows is then what processing reads. It also teaches
// glyphs: the glyphs of that same prepared region paired with the text the user
// typed.
//
// Threads: preview() may be called from any thread; calls are serialised (one
// decode and one engine), so a second caller waits for the first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "request/job_request.h"
#include "runner/runner_settings.h"
#include "vision/decode/decode_settings.h"
#include "vision/frame/frame.h"
#include "vision/glyphs/glyph_reader.h"
#include "vision/imaging/pixel_image.h"
#include "vision/tesseract/shared_tesseract.h"

namespace quill {

struct TriggerPreview {
    std::string trigger_id;
    Recognition read;   // exactly what the job's trigger-run carries for this sample
    PixelImage image;   // the prepared region before its white margin (scaled, filtered)
};

struct FramePreview {
    std::uint64_t frame_num = 0;  // the sample's index, as in trigger-run
    double timestamp = 0;         // frame_num / sampling rate
    std::vector<TriggerPreview> results;  // the request's text triggers, in order
};

struct LearnedGlyphs {
    std::uint64_t frame_num = 0;  // the sample taught from, as in FramePreview
    double timestamp = 0;
    std::vector<GlyphTemplate> glyphs;  // left to right, one per character typed
};

// The sample a job at `rate` samples per second takes for the player's time
// `seconds`: the last sample at or before it (0 before the start or for a time
// that is not a finite number).
std::uint64_t sample_at(double seconds, double rate);

// A time as the player shows it: "0:12.5", "1:03" (minutes, seconds, tenths when
// not whole).
std::string player_time(double seconds);

class FramePreviewer {
public:
    explicit FramePreviewer(RunnerSettings settings) : settings_(std::move(settings)) {}

    // Reads the text triggers of `request` on the sample at `seconds`. Errors: the
    // decoder's ("the video has no picture at 12.5 s"), a trigger's preparation,
    // the engine's. Other kinds of trigger are left out of the results.
    Result<FramePreview> preview(const JobRequest& request, double seconds);

    // The glyphs of the first text trigger's prepared region on the sample
    // preview() reads at `seconds`, paired left to right with the characters of
    // `text` (spaces ignored). Errors: as preview's; no text trigger; "The region
    // shows 4 glyphs at 0:12.5, the text typed has 5 characters".
    Result<LearnedGlyphs> learn(const JobRequest& request, double seconds, std::string_view text);

private:
    Result<Frame> sample_frame(const DecodeSettings& decode, std::uint64_t sample);
    Result<Frame> frame_at(const JobRequest& request, double seconds);
    static Result<PixelImage> prepare_region(const TriggerRequest& trigger, const Frame& frame);

    const RunnerSettings settings_;
    std::mutex mutex_;  // guards everything below
    std::shared_ptr<SharedTesseract> engine_;
    // The last decoded sample: a paused player asks for the same one again and again.
    std::optional<std::string> cached_key_;
    Frame cached_frame_;
};

}  // namespace quill
