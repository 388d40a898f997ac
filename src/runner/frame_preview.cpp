#include "runner/frame_preview.h"

#include <cmath>

#include "common/log.h"
#include "request/request_conversion.h"
#include "runner/job_runner.h"
#include "runner/trigger_builder.h"
#include "vision/decode/ffmpeg_command.h"
#include "vision/decode/frame_source.h"
#include "vision/imaging/imaging.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace quill {

namespace {

// The OCR trigger's white margin (prepare_for_ocr), taken off the image shown.
constexpr std::uint32_t kMargin = 32;
// How far before the sample's time decoding starts, and the last part of that
// which comes out of the decoder: more than the gap between two pictures of any
// video but a slide show (fast decode skips a few pictures at most). A sample
// with no picture in it is tried again with everything from the start.
constexpr double kLeadSeconds = 1.0;
constexpr double kWindowSeconds = 0.4;

std::string cache_key(const DecodeSettings& decode, std::uint64_t sample) {
    return decode.input + '\n' + format_rate(decode.sample_rate) + '\n' +
           (decode.skip_non_reference_frames ? "fast" : "full") + '\n' + std::to_string(sample);
}

PixelImage without_margin(const PixelImage& prepared) {
    if (prepared.width < 2 * kMargin || prepared.height < 2 * kMargin) return prepared;
    return crop_rect(prepared, kMargin, kMargin, prepared.width - kMargin, prepared.height - kMargin);
}

// The last picture the decode gives, or nothing when it gives none.
Result<std::optional<Frame>> last_picture(const DecodeSettings& decode) {
    auto source = FrameSource::start(decode);
    if (!source) return fail(source.error());
    std::optional<Frame> last;
    auto read = (*source)->read_frames([&last](const Frame& frame) -> Status {
        last = frame;
        return {};
    });
    auto finished = (*source)->finish();
    if (!read) return fail(read.error());
    if (!finished) return fail(finished.error());
    return last;
}

}  // namespace

std::uint64_t sample_at(double seconds, double rate) {
    if (!(std::isfinite(seconds) && seconds > 0 && std::isfinite(rate) && rate > 0)) return 0;
    // A time on a sample (the player put there by a sample's timestamp) is that sample.
    const double index = std::floor(seconds * rate + 1e-9);
    return index >= 9.0e18 ? 0 : static_cast<std::uint64_t>(index);
}

Result<Frame> FramePreviewer::sample_frame(const DecodeSettings& decode, std::uint64_t sample) {
    const std::string key = cache_key(decode, sample);
    if (cached_key_ == key) return cached_frame_;
    const double time = static_cast<double>(sample) / decode.sample_rate;
    DecodeSettings one = decode;
    for (const auto& [lead, window] : {std::pair{kLeadSeconds, kWindowSeconds}, std::pair{time, 1e9}}) {
        const bool whole = window > time;
        one.one_sample =
            DecodeSettings::OneSample{.sample_index = sample, .from_seconds = time - lead, .window_seconds = window};
        auto last = last_picture(one);
        // A window without pictures may end ffmpeg before it describes its output:
        // only the decode from the start speaks for the video.
        if (!last && whole) return fail(last.error());
        if (!last || !*last) continue;
        Frame frame = std::move(**last);
        frame.frame_num = sample;
        frame.timestamp = time;
        cached_key_ = key;
        cached_frame_ = frame;
        return frame;
    }
    return fail("the video has no picture at " + format_rate(time) + " s");
}

Result<FramePreview> FramePreviewer::preview(const JobRequest& request, double seconds) {
    std::lock_guard lock(mutex_);
    const double rate = capped_sampling_rate(request, settings_);
    const DecodeSettings decode = decode_settings_at(request, settings_, rate);
    const std::uint64_t sample = sample_at(seconds, rate);
    auto frame = sample_frame(decode, sample);
    if (!frame) return fail(frame.error());

    FramePreview preview{.frame_num = sample, .timestamp = frame->timestamp, .results = {}};
    for (const auto& trigger : request.triggers) {
        if (!is_text_kind(trigger.ai)) continue;
        if (!engine_) {
            auto created = init_tesseract_engine(settings_.tessdata_path.string(), "eng", settings_.tessdata_mirror);
            if (!created) return fail(created.error());
            engine_ = std::move(*created);
        }
        // As build_triggers sets up the job's trigger.
        std::optional<RegionFilter> filter;
        if (!trigger.filters.empty()) filter = to_region_filter(trigger.filters.front());
        auto prepared = prepare_for_ocr(*frame, to_crop(trigger.crop_function), filter);
        if (!prepared) return fail(prepared.error());
        std::optional<RecognitionHints> hints;
        if (trigger.ocr) hints = to_recognition_hints(*trigger.ocr);
        auto read = engine_->recognise(*prepared, hints ? &*hints : nullptr);
        if (!read) return fail(read.error());
        preview.results.push_back({trigger.id, std::move(*read), without_margin(*prepared)});
    }
    return preview;
}

}  // namespace quill
