#include "request/job_request.h"

#include <cmath>

#include "request/character_list.h"
#include "request/record_reader.h"
#include "request/regex_validation.h"

namespace quill {

namespace {

using request::RecordReader;

// A number as the request wrote it.
std::string shortest_number(double value) { return nlohmann::json(value).dump(); }

// Each parse_* reads one record at `path`, its keys in declaration order, so the
// first missing or malformed key in that order is the one reported.

Result<ParseFunction> parse_parse_function(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    ParseFunction parser;
    reader->read("_type", parser.parser_type);
    reader->read("regex", parser.regex);
    reader->check("regex", request::validate_regex(parser.regex));
    return reader->finish().map([&] { return parser; });
}

Result<ChildTriggerRequest> parse_child_trigger(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    ChildTriggerRequest child;
    reader->read("id", child.id);
    reader->read("title", child.title);
    reader->read_record<ParseFunction>("parser", child.parser, parse_parse_function);
    reader->read("matchesRequired", child.matches_required);
    return reader->finish().map([&] { return child; });
}

Result<CropFunction> parse_crop_function(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    CropFunction crop;
    reader->read("x", crop.x);
    reader->read("y", crop.y);
    reader->read("width", crop.width);
    reader->read("height", crop.height);
    reader->read("xPercent", crop.x_percent);
    reader->read("yPercent", crop.y_percent);
    reader->read("widthPercent", crop.width_percent);
    reader->read("heightPercent", crop.height_percent);
    return reader->finish().map([&] { return crop; });
}

Result<FilterFunction> parse_filter_function(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    FilterFunction filter;
    if (value.contains("_type")) reader->read("_type", filter.type);
    if (filter.type == "threshold") {
        reader->read("r", filter.r);
        reader->read("g", filter.g);
        reader->read("b", filter.b);
        reader->read("threshold", filter.threshold);
    } else if (filter.type == "adaptive") {
        reader->read("text", filter.text);
        if (filter.text != "lighter" && filter.text != "darker") {
            reader->check("text", fail("expected \"lighter\" or \"darker\", got \"" + filter.text + "\""));
        }
        reader->read("method", filter.method);
        if (filter.method != "sauvola" && filter.method != "otsu") {
            reader->check("method", fail("expected \"sauvola\" or \"otsu\", got \"" + filter.method + "\""));
        }
        reader->read("windowPercent", filter.window_percent);
        if (!(filter.window_percent > 0.0) || !std::isfinite(filter.window_percent)) {
            reader->check("windowPercent", fail("expected a number above 0, got " + shortest_number(filter.window_percent)));
        }
        reader->read("k", filter.k);
        if (!(filter.k >= 0.0 && filter.k <= 1.0)) {
            reader->check("k", fail("expected a number from 0 to 1, got " + shortest_number(filter.k)));
        }
    } else {
        reader->check("_type", fail("unknown filter kind \"" + filter.type + "\" (expected \"threshold\" or \"adaptive\")"));
    }
    return reader->finish().map([&] { return filter; });
}

Result<OcrHints> parse_ocr_hints(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    OcrHints hints;
    reader->read("characters", hints.characters);
    // Repeats add nothing to the set the engine may return, but each costs the
    // engine a level of recursion.
    if (auto distinct = request::distinct_characters(hints.characters)) {
        hints.characters = std::move(*distinct);
    } else {
        reader->check("characters", Status(fail(distinct.error())));
    }
    reader->read("layout", hints.layout);
    const bool known = hints.layout == "auto" || hints.layout == "line" || hints.layout == "word" ||
                       hints.layout == "block";
    if (!known) {
        reader->check("layout", Status(fail("expected \"auto\", \"line\", \"word\" or \"block\", got \"" +
                                            hints.layout + "\"")));
    }
    return reader->finish().map([&] { return hints; });
}

Result<TriggerRequest> parse_trigger(const nlohmann::json& value, const std::string& path) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    TriggerRequest trigger;
    reader->read("id", trigger.id);
    reader->read("ai", trigger.ai);
    reader->read("modelDir", trigger.model_dir);
    reader->read("matchesRequired", trigger.matches_required);
    reader->read_record<CropFunction>("cropFunction", trigger.crop_function, parse_crop_function);
    reader->read_list<FilterFunction>("filters", trigger.filters, parse_filter_function);
    reader->read_record<ParseFunction>("parser", trigger.parser, parse_parse_function);
    reader->read_list<ChildTriggerRequest>("children", trigger.children, parse_child_trigger);
    reader->read("debug", trigger.debug);
    if (value.contains("ocr")) {
        OcrHints hints;
        reader->read_record<OcrHints>("ocr", hints, parse_ocr_hints);
        trigger.ocr = std::move(hints);
    }
    return reader->finish().map([&] { return trigger; });
}

}  // namespace

Result<JobRequest> parse_job_request(const nlohmann::json& value) {
    auto reader = RecordReader::open(value, "");
    if (!reader) return fail(reader.error());
    JobRequest config;
    reader->read("inputVideo", config.input_video);
    // A path is handed to the decoder as a C string: a NUL would cut it short and
    // make it name another file.
    if (config.input_video.find('\0') != std::string::npos) {
        reader->check("inputVideo", fail("expected a file path, got text containing a NUL character"));
    }
    reader->read("outputFolder", config.output_folder);
    reader->read("videoWidth", config.video_width);
    reader->read("videoHeight", config.video_height);
    reader->read("samplesPerSecond", config.samples_per_second);
    reader->read_list<TriggerRequest>("triggers", config.triggers, parse_trigger);
    reader->read("saveScreenshots", config.save_screenshots);
    reader->read_optional("fastDecode", config.fast_decode);
    return reader->finish().map([&] { return config; });
}

Result<JobRequest> parse_job_request_text(std::string_view text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(Error(std::string("job request is not valid JSON: ") + error.what(), ErrorKind::invalid_argument));
    }
    return parse_job_request(value);
}

}  // namespace quill
