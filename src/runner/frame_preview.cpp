#include "runner/frame_preview.h"

#include <algorithm>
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
    // The OCR trigger's white margin, taken off the image shown.
    if (prepared.width < 2 * kOcrMargin || prepared.height < 2 * kOcrMargin) return prepared;
    return crop_rect(prepared, kOcrMargin, kOcrMargin, prepared.width - kOcrMargin, prepared.height - kOcrMargin);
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

Result<Frame> FramePreviewer::frame_at(const JobRequest& request, double seconds) {
    const double rate = capped_sampling_rate(request, settings_);
    const DecodeSettings decode = decode_settings_at(request, settings_, rate);
    return sample_frame(decode, sample_at(seconds, rate));
}

Result<FramePreview> FramePreviewer::preview(const JobRequest& request, double seconds) {
    std::lock_guard lock(mutex_);
    auto frame = frame_at(request, seconds);
    if (!frame) return fail(frame.error());

    FramePreview preview{.frame_num = frame->frame_num, .timestamp = frame->timestamp, .results = {}};
    for (const auto& trigger : request.triggers) {
        if (!is_text_kind(trigger.ai)) continue;
        auto prepared = prepare_region(trigger, *frame);
        if (!prepared) return fail(prepared.error());
        // As build_triggers sets up the job's trigger.
        if (auto glyphs = glyph_matcher_of(trigger)) {
            auto read = glyphs->read(*prepared, kOcrMargin);
            preview.results.push_back(
                {trigger.id, Recognition{std::move(read.text), read.confidence}, without_margin(*prepared)});
            continue;
        }
        if (!engine_) {
            auto created = init_tesseract_engine(settings_.tessdata_path.string(), "eng", settings_.tessdata_mirror);
            if (!created) return fail(created.error());
            engine_ = std::move(*created);
        }
        std::optional<RecognitionHints> hints;
        if (trigger.ocr) hints = to_recognition_hints(*trigger.ocr);
        auto read = engine_->recognise(*prepared, hints ? &*hints : nullptr);
        if (!read) return fail(read.error());
        preview.results.push_back({trigger.id, std::move(*read), without_margin(*prepared)});
    }
    return preview;
}

Result<LearnedGlyphs> FramePreviewer::learn(const JobRequest& request, double seconds, std::string_view text) {
    std::lock_guard lock(mutex_);
    const auto trigger =
        std::find_if(request.triggers.begin(), request.triggers.end(), [](const auto& t) { return is_text_kind(t.ai); });
    if (trigger == request.triggers.end()) return fail("the configuration has no text trigger to teach glyphs to");
    auto frame = frame_at(request, seconds);
    if (!frame) return fail(frame.error());
    auto prepared = prepare_region(*trigger, *frame);
    if (!prepared) return fail(prepared.error());
    auto taught = teach_glyphs(*prepared, kOcrMargin, text, " at " + player_time(frame->timestamp));
    if (!taught) return fail(taught.error());
    return LearnedGlyphs{.frame_num = frame->frame_num, .timestamp = frame->timestamp, .glyphs = std::move(*taught)};
}

std::string player_time(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Tenths, as the player shows them; whole seconds without a fraction.
    const auto tenths = static_cast<std::uint64_t>(std::llround(seconds * 10));
    const std::uint64_t minutes = tenths / 600;
    const std::uint64_t rest = tenths % 600;
    std::string text = std::to_string(minutes) + ":" + (rest < 100 ? "0" : "") + std::to_string(rest / 10);
    if (rest % 10 != 0) text += "." + std::to_string(rest % 10);
    return text;
}

Result<PixelImage> FramePreviewer::prepare_region(const TriggerRequest& trigger, const Frame& frame) {
    std::optional<RegionFilter> filter;
    if (!trigger.filters.empty()) filter = to_region_filter(trigger.filters.front());
    return prepare_for_ocr(frame, to_crop(trigger.crop_function), filter);
}

}  // namespace quill
