/*
 * Turns the JSON of a job request into a JobRequest, or into the one error found first.
 * parse_job_request_text parses the text and hands the value to parse_job_request, which reads the
 * top level and goes down through parse_trigger into the crop, filter, parser, child and OCR
 * records. Each of those levels opens its own RecordReader and runs straight through, because a
 * kept failure turns later reads into no-ops and finish() reports it. Glyphs differ: parse_glyph
 * returns at its first fault, and its messages name the trigger's id and the glyph's index instead
 * of a key path.
 */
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
    // Runs even when the read above failed: the regex is then still empty, and the earlier failure
    // stays the one reported.
    reader->check("regex", request::validate_regex(parser.regex));
    // The lambda runs only when no failure was kept, so a half-filled record never leaves the
    // function.
    return reader->finish().map([&] { return parser; });
}

// Paths grow by one step per level, so a bad pattern here is reported at a path such as
// triggers[0].children[1].parser.regex.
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

// Only types and integer ranges are checked. A percentage of -5 or 250 passes here, and to_crop
// hands it on unchanged.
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
    // Without the key the type keeps its default, "threshold". A key of the wrong JSON type leaves
    // that default too, but the failure is already kept, so the reads in the branch below do
    // nothing.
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
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with 0 and negative numbers; isfinite then refuses infinity.
        if (!(filter.window_percent > 0.0) || !std::isfinite(filter.window_percent)) {
            reader->check("windowPercent", fail("expected a number above 0, got " + shortest_number(filter.window_percent)));
        }
        reader->read("k", filter.k);
        // Both ends are allowed, and the negated form refuses NaN as well.
        if (!(filter.k >= 0.0 && filter.k <= 1.0)) {
            reader->check("k", fail("expected a number from 0 to 1, got " + shortest_number(filter.k)));
        }
    } else {
        reader->check("_type", fail("unknown filter kind \"" + filter.type + "\" (expected \"threshold\" or \"adaptive\")"));
    }
    return reader->finish().map([&] { return filter; });
}

// Limits the number of rows and the length of each, so one glyph holds at most 200 * 200 = 40000
// cells.
constexpr std::size_t kMaxGlyphSide = 200;

// The byte length of the UTF-8 character that starts with `lead`.
std::size_t utf8_length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

Result<GlyphRequest> parse_glyph(const nlohmann::json& value, const std::string& where) {
    if (!value.is_object()) return fail(where + ": expected an object with char and rows, got " + value.type_name());
    GlyphRequest glyph;
    if (!value.contains("char")) return fail(where + ": missing char");
    const auto& character = value["char"];
    if (!character.is_string()) return fail(where + ": char must be a string, got " + character.type_name());
    glyph.character = character.get<std::string>();
    // The length given by the first byte must equal the whole string's: "ab" gives 1 against 2
    // bytes and is refused, while a two-byte letter gives 2 against 2. utf8_length does not
    // validate, so a stray continuation byte would count as one character; distinct_characters
    // refuses it as ill-formed UTF-8. A letter followed by a combining mark is two code points and
    // is refused too.
    const bool one = !glyph.character.empty() &&
                     utf8_length(static_cast<unsigned char>(glyph.character[0])) == glyph.character.size() &&
                     request::distinct_characters(glyph.character).has_value();
    if (!one) return fail(where + ": char must be exactly one character, got " + character.dump());
    if (!value.contains("rows")) return fail(where + ": missing rows");
    const auto& rows = value["rows"];
    if (!rows.is_array()) return fail(where + ": rows must be a list of strings, got " + rows.type_name());
    if (rows.empty()) return fail(where + ": rows is empty (at least one row)");
    if (rows.size() > kMaxGlyphSide) {
        return fail(where + ": " + std::to_string(rows.size()) + " rows, at most " + std::to_string(kMaxGlyphSide));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_string()) return fail(where + ": row " + std::to_string(i) + " is not a string");
        std::string row = rows[i].get<std::string>();
        if (row.empty()) return fail(where + ": row " + std::to_string(i) + " is empty");
        // Counts bytes, which equals the number of cells once the check below has limited the row
        // to '#' and '.'.
        if (row.size() > kMaxGlyphSide) {
            return fail(where + ": row " + std::to_string(i) + " is " + std::to_string(row.size()) +
                        " long, at most " + std::to_string(kMaxGlyphSide));
        }
        // The first row sets the width. It is skipped here because glyph.rows is still empty then
        // and front() would be undefined.
        if (i > 0 && row.size() != glyph.rows.front().size()) return fail(where + ": rows differ in length");
        if (row.find_first_not_of("#.") != std::string::npos) {
            return fail(where + ": row " + std::to_string(i) + " holds " + nlohmann::json(row).dump() +
                        "; only '#' (ink) and '.' are allowed");
        }
        glyph.rows.push_back(std::move(row));
    }
    return glyph;
}

// `path` locates the record for the reader's messages, while `trigger_id` is used only in those
// about glyphs.
Result<OcrHints> parse_ocr_hints(const nlohmann::json& value, const std::string& path, const std::string& trigger_id) {
    auto reader = RecordReader::open(value, path);
    if (!reader) return fail(reader.error());
    OcrHints hints;
    reader->read("characters", hints.characters);
    // Repeats add nothing to the set the engine may return, but each costs the
    // engine a level of recursion.
    if (auto distinct = request::distinct_characters(hints.characters)) {
        // Order of first appearance is kept: "abca" becomes "abc".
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
    // Reports a bad "characters" or "layout" before any glyph is looked at, since the glyph checks
    // below return directly and would otherwise hide the kept failure.
    if (auto status = reader->finish(); !status) return fail(status.error());
    if (value.contains("glyphs")) {
        const auto& glyphs = value["glyphs"];
        const std::string where = "trigger " + trigger_id;
        if (!glyphs.is_array()) {
            return fail(Error(where + ": glyphs must be a list, got " + glyphs.type_name(), ErrorKind::invalid_argument));
        }
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            auto glyph = parse_glyph(glyphs[i], where + ": glyph " + std::to_string(i));
            // Keeps parse_glyph's text and adds the error kind, which its plain-string failures
            // leave unstated.
            if (!glyph) return fail(Error(glyph.error().message, ErrorKind::invalid_argument));
            hints.glyphs.push_back(std::move(*glyph));
        }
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
    // A key that is present but null still enters the branch, and is refused there because it is
    // not an object.
    if (value.contains("ocr")) {
        OcrHints hints;
        // The id is captured by reference and was read first. If that read had failed, read_record
        // would return without calling this lambda, so the glyph messages always get the id the
        // request gave.
        reader->read_record<OcrHints>("ocr", hints, [&trigger](const nlohmann::json& ocr, const std::string& ocr_path) {
            return parse_ocr_hints(ocr, ocr_path, trigger.id);
        });
        // Also happens after a failed read, but finish() then returns the failure and the trigger
        // is dropped.
        trigger.ocr = std::move(hints);
    }
    return reader->finish().map([&] { return trigger; });
}

}  // namespace

// The empty path makes top-level keys appear bare in messages, as "videoWidth" rather than with a
// leading dot.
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
    // When the key is absent the field keeps its initial value, true; a present value must still
    // be a boolean.
    reader->read_optional("fastDecode", config.fast_decode);
    return reader->finish().map([&] { return config; });
}

Result<JobRequest> parse_job_request_text(std::string_view text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Catching the library's base exception covers syntax errors and also numbers too large
        // for a double, such as 1e999. Only the parsing is guarded; the record checks report
        // through Result.
        return fail(Error(std::string("job request is not valid JSON: ") + error.what(), ErrorKind::invalid_argument));
    }
    return parse_job_request(value);
}

}  // namespace quill
