// Turns a job's trigger requests into running triggers: one OCR engine and one
// OCR worker shared by every text trigger, one classifier worker shared by every
// classifier trigger, each trigger wrapped for its worker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runner/event_sink.h"
#include "request/job_request.h"
#include "runner/runner_settings.h"
#include "vision/dispatch/trigger_thread.h"
#include "vision/glyphs/glyph_reader.h"
#include "vision/tesseract/recognition_hints.h"

namespace quill {

struct BuiltTriggers {
    std::vector<SharedTrigger> triggers;  // AsyncTriggers, in request order
    SharedTriggerThread ocr_worker;        // null when the job has no text trigger
    SharedTriggerThread classifier_worker; // null when the job has no classifier trigger
};

// Stops at the first trigger that cannot be built; what was built is released
// (its workers end when their last reference goes).
Result<BuiltTriggers> build_triggers(const std::vector<TriggerRequest>& requests, const RunnerSettings& settings,
                                     const SharedEventSink& sink);

// Whether a trigger's `ai` names a text recogniser (the OCR engine).
bool is_text_kind(const std::string& ai);

// A text trigger's hints for the engine (the layout name was checked when the
// request was read; an unknown one is the engine's own).
RecognitionHints to_recognition_hints(const OcrHints& hints);

// The matcher of a text trigger's taught glyphs; null when it has none (it is
// read by the engine).
std::shared_ptr<const GlyphMatcher> glyph_matcher_of(const TriggerRequest& request);

}  // namespace quill
