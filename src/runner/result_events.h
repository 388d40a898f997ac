// The `trigger-run` payloads of recognition results, and the callbacks that emit
// them. Callbacks run on worker threads.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runner/event_sink.h"
#include "vision/tensorflow/tensorflow_trigger.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace quill {

nlohmann::json text_result_payload(const std::string& trigger_id, const TesseractResult& result);
nlohmann::json class_result_payload(const std::string& trigger_id, const TensorflowResult& result);

// Each call emits one `trigger-run` event; an event that cannot be delivered is
// logged on standard error and the worker goes on.
std::shared_ptr<TesseractCallback> text_result_callback(std::string trigger_id, SharedEventSink sink);
std::shared_ptr<TensorflowCallback> class_result_callback(std::string trigger_id, SharedEventSink sink);

}  // namespace quill
