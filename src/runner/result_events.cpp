/*
 * Turns recognition results into JSON and sends each one to the event sink as a `trigger-run`
 * event. A callback made here owns its trigger id and a share of the sink, so it stays usable
 * after the job setup that created it has returned. Text and classifier payloads carry the same
 * keys and differ in `value`: the text read, or a label index.
 */
#include "runner/result_events.h"

#include <cmath>

#include "common/log.h"

namespace quill {

namespace {

// JSON has no NaN or infinity, so such a number goes out as null; 0.5 stays 0.5.
nlohmann::json finite_or_null(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// The failure ends here because the callbacks return nothing; in a job started by start_job, the
// sink itself has by then asked the run to stop.
void emit_result(EventSink& sink, const nlohmann::json& payload) {
    if (auto status = sink.emit("trigger-run", payload); !status) {
        log_err("[main] could not deliver trigger-run event: " + status.error().message + "\n");
    }
}

}  // namespace

nlohmann::json text_result_payload(const std::string& trigger_id, const TesseractResult& result) {
    return {{"triggerId", trigger_id},
            {"timestamp", finite_or_null(result.timestamp)},
            {"frameNum", result.frame_num},
            {"value", result.text},
            {"confidence", finite_or_null(result.confidence)},
            {"stats", nullptr}};
}

nlohmann::json class_result_payload(const std::string& trigger_id, const TensorflowResult& result) {
    return {{"triggerId", trigger_id},
            {"timestamp", finite_or_null(result.timestamp)},
            {"frameNum", result.frame_num},
            {"value", result.prediction.label_index},
            {"confidence", finite_or_null(static_cast<double>(result.prediction.confidence))},
            {"stats", nullptr}};
}

std::shared_ptr<TesseractCallback> text_result_callback(std::string trigger_id, SharedEventSink sink) {
    return std::make_shared<TesseractCallback>(
        [id = std::move(trigger_id), sink = std::move(sink)](const TesseractResult& result) {
            emit_result(*sink, text_result_payload(id, result));
        });
}

std::shared_ptr<TensorflowCallback> class_result_callback(std::string trigger_id, SharedEventSink sink) {
    return std::make_shared<TensorflowCallback>(
        [id = std::move(trigger_id), sink = std::move(sink)](const TensorflowResult& result) {
            emit_result(*sink, class_result_payload(id, result));
        });
}

}  // namespace quill
