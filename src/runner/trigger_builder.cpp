/*
 * Walks the trigger requests once, in order, and binds each resulting trigger to a worker shared
 * by its kind. The engine and the workers are created on first need, so a job whose text triggers
 * all have taught glyphs creates no engine. The first failure ends the walk. The frame preview
 * uses the same hint and glyph helpers, which keeps its reading in step with the job's.
 */
#include "runner/trigger_builder.h"

#include "common/log.h"
#include "request/request_conversion.h"
#include "runner/result_events.h"
#include "vision/tensorflow/tensorflow_trigger.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace quill {

namespace {


}  // namespace

// The match is exact: "OCR" in capitals is not a text kind, and build_triggers rejects it as
// unknown.
bool is_text_kind(const std::string& ai) { return ai == "tesseract" || ai == "ocr" || ai == "stat-tracker"; }

RecognitionHints to_recognition_hints(const OcrHints& hints) {
    return RecognitionHints{
        .characters = hints.characters,
        .layout = text_layout_from_name(hints.layout).value_or(TextLayout::Auto),
    };
}

// The null result also picks the reader: build_triggers and the preview both ask for the engine
// only when there is no matcher.
std::shared_ptr<const GlyphMatcher> glyph_matcher_of(const TriggerRequest& request) {
    if (!request.ocr || request.ocr->glyphs.empty()) return nullptr;
    std::vector<GlyphTemplate> templates;
    templates.reserve(request.ocr->glyphs.size());
    for (const auto& glyph : request.ocr->glyphs) templates.push_back({glyph.character, from_rows(glyph.rows)});
    return std::make_shared<const GlyphMatcher>(templates);
}

namespace {

// Called for each trigger, but spawns only while `worker` is null, so triggers of one kind share
// one thread and start_job has one per kind to drain.
Status ensure_worker(SharedTriggerThread& worker) {
    if (worker) return {};
    auto spawned = spawn_trigger_thread();
    if (!spawned) return fail(spawned.error());
    worker = std::move(*spawned);
    return {};
}

}  // namespace

Result<BuiltTriggers> build_triggers(const std::vector<TriggerRequest>& requests, const RunnerSettings& settings,
                                     const SharedEventSink& sink) {
    BuiltTriggers built;
    std::shared_ptr<SharedTesseract> engine;  // held by the text triggers once built

    for (const auto& request : requests) {
        if (is_text_kind(request.ai)) {
            auto glyphs = glyph_matcher_of(request);
            // With requests glyphs, plain, plain, the second creates the engine and the third
            // reuses it.
            if (!engine && !glyphs) {
                auto created = init_tesseract_engine(settings.tessdata_path.string(), "eng", settings.tessdata_mirror);
                if (!created) return fail(created.error());
                engine = std::move(*created);
            }
            if (auto status = ensure_worker(built.ocr_worker); !status) return fail(status.error());
            auto callback = text_result_callback(request.id, sink);
            const Crop crop = to_crop(request.crop_function);
            log_out("Crop function: " + to_debug_string(crop) + "\n");

            auto trigger = std::make_shared<TesseractTrigger>();
            // Null when this trigger has glyphs and no earlier text trigger needed the engine.
            trigger->engine = engine;
            trigger->crop = crop;
            trigger->callback = std::move(callback);
            // A text trigger without a filter reads the region as it is.
            if (!request.filters.empty()) trigger->threshold_filter = to_region_filter(request.filters.front());
            if (request.ocr) trigger->hints = to_recognition_hints(*request.ocr);
            trigger->glyphs = std::move(glyphs);
            trigger->debug = false;
            built.triggers.push_back(std::make_shared<AsyncTrigger>(std::move(trigger), built.ocr_worker));
        } else if (request.ai == "tensorflow") {
            if (auto status = ensure_worker(built.classifier_worker); !status) return fail(status.error());
            auto callback = class_result_callback(request.id, sink);
            const Crop crop = to_crop(request.crop_function);
            log_out("Crop function: " + to_debug_string(crop) + "\n");

            // Runs for each classifier request, even when two name the same model_dir; only the
            // worker is shared.
            auto trigger = TensorflowTrigger::create(request.model_dir, crop, std::move(callback));
            if (!trigger) return fail("able to initialize tensorflow trigger: " + trigger.error().message);
            built.triggers.push_back(std::make_shared<AsyncTrigger>(std::move(*trigger), built.classifier_worker));
        } else if (request.ai == "screenshot") {
            return fail("screenshot triggers are no longer supported");
        } else {
            // An unknown kind fails the whole job before its decode starts, where the preview
            // would just leave the trigger out.
            return fail("unknown ai type: " + request.ai);
        }
    }
    return built;
}

}  // namespace quill
