// The job request: what the interface sends as the `config` argument of start_job.
//
// Each record mirrors one JSON object; the JSON key of every field is given beside it.
// Every listed key is required in every record, except the two optional ones named
// below; keys not listed are ignored. Value rules:
// text is a JSON string; unsigned integers are JSON integers (no fraction, no exponent,
// not negative, in range); floats take any JSON number; booleans are true/false; lists
// are arrays (possibly empty); null is refused everywhere.
//
// Only `input_video` and, per trigger, `id`, `ai`, `model_dir`, `crop_function`
// percentages, the first filter and `ocr`, and the job's `fastDecode`, are acted on by
// the job runner; the rest is checked and carried along. A trigger's `ocr`, a
// filter's `_type` and the job's `fastDecode` are the optional keys; when `ocr` is present, both of its keys
// are required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace quill {

// A text parser, judged by the interface; the backend only validates `regex`.
struct ParseFunction {
    std::string parser_type;  // "_type": "regex", "stat-tracker", "none", ...
    std::string regex;        // "regex": Perl-style pattern, "(?ims)" prefix allowed, may be empty
};

// A trigger linked under another; parsed and dropped by the runner.
struct ChildTriggerRequest {
    std::string id;                      // "id"
    std::string title;                   // "title"
    ParseFunction parser;                // "parser"
    std::uint32_t matches_required = 0;  // "matchesRequired"
};

// The watched region: pixel fields for the interface, percentages for the runner.
struct CropFunction {
    std::uint32_t x = 0;            // "x"
    std::uint32_t y = 0;            // "y"
    std::uint32_t width = 0;        // "width"
    std::uint32_t height = 0;       // "height"
    double x_percent = 0.0;         // "xPercent"
    double y_percent = 0.0;         // "yPercent"
    double width_percent = 0.0;     // "widthPercent"
    double height_percent = 0.0;    // "heightPercent"
};

// A region filter. "_type" is optional: absent or "threshold" is the colour
// filter (a reference colour and a colour-distance threshold); "adaptive" is the
// local adaptive threshold, whose four keys are then required instead.
struct FilterFunction {
    std::string type = "threshold";  // "_type": "threshold" or "adaptive"
    std::uint8_t r = 0;              // "r"
    std::uint8_t g = 0;              // "g"
    std::uint8_t b = 0;              // "b"
    double threshold = 0.0;          // "threshold": any number; the runner clamps it
    std::string text;                // "text": "lighter" or "darker" (adaptive)
    std::string method;              // "method": "sauvola" or "otsu" (adaptive)
    double window_percent = 0.0;     // "windowPercent": above 0 (adaptive)
    double k = 0.0;                  // "k": 0 to 1 (adaptive)
};

// A glyph the user taught: what one character of a pixel font looks like.
struct GlyphRequest {
    std::string character;          // "char": exactly one character (UTF-8)
    std::vector<std::string> rows;  // "rows": 1..200 rows of equal length 1..200, '#' ink and '.'
};

// Recognition hints of a text trigger.
struct OcrHints {
    std::string characters;  // "characters": the only characters to read, each once; empty: any
    std::string layout;      // "layout": "auto", "line", "word" or "block"
    // "glyphs": optional; when not empty the region is read by matching these
    // instead of by the engine, and `characters` and `layout` go unused. Several
    // may share a character.
    std::vector<GlyphRequest> glyphs;
};

// One trigger of the job.
struct TriggerRequest {
    std::string id;                            // "id": echoed as triggerId in events
    std::string ai;                            // "ai": recogniser kind, checked by the runner
    std::string model_dir;                     // "modelDir"
    std::uint32_t matches_required = 0;        // "matchesRequired"
    CropFunction crop_function;                // "cropFunction"
    std::vector<FilterFunction> filters;       // "filters"
    ParseFunction parser;                      // "parser"
    std::vector<ChildTriggerRequest> children;  // "children"
    bool debug = false;                        // "debug"
    std::optional<OcrHints> ocr;               // "ocr": optional; absent keeps the engine's defaults
};

// The job: one video scanned with a list of triggers.
struct JobRequest {
    std::string input_video;              // "inputVideo"
    std::string output_folder;            // "outputFolder"
    std::uint32_t video_width = 0;        // "videoWidth": 0 when unknown
    std::uint32_t video_height = 0;       // "videoHeight": 0 when unknown
    double samples_per_second = 0.0;      // "samplesPerSecond"
    std::vector<TriggerRequest> triggers;  // "triggers": in build order, may be empty
    bool save_screenshots = false;        // "saveScreenshots"
    // "fastDecode", optional: let the decoder skip frames no sample needs (see
    // decode_settings_of). Absent means true.
    bool fast_decode = true;
};

// Reads a job request. On refusal the error message names the offending key with its
// path and what was expected ("missing field triggers[0].parser",
// "videoWidth: expected an unsigned 32-bit integer, got 1920.0"), or carries the regex
// compiler's message and offset. Every `regex` is compiled once to validate it.
Result<JobRequest> parse_job_request(const nlohmann::json& value);

// As above, from JSON text; text that is not valid JSON is refused with the JSON
// reader's message. (A separate name, since text and JSON values convert into each other.)
Result<JobRequest> parse_job_request_text(std::string_view text);

}  // namespace quill
