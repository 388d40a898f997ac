/*
 * Exposes the frame previewer to the page as two bridge commands and shapes its results as JSON.
 * Each handler checks its arguments, parses the job configuration, runs the previewer and converts
 * the result; the first step to fail ends the call with its error. Images travel inside the JSON
 * as base64 text.
 */
#include "shell/preview_commands.h"

#include <cmath>
#include <string>

#include <sodium.h>

#include "request/job_request.h"

namespace quill::shell {

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // The encoded length includes the terminating NUL: 4 bytes of pixels encode to 8 characters,
    // so 9 are reserved and the last is dropped below.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the encoder's terminating NUL
    return text;
}

}  // namespace

nlohmann::json preview_payload(const FramePreview& preview) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& result : preview.results) {
        // JSON has no NaN or infinity, so a confidence that is not finite is sent as null, which
        // the page must expect.
        results.push_back({{"triggerId", result.trigger_id},
                           {"value", result.read.text},
                           {"confidence", std::isfinite(result.read.confidence) ? nlohmann::json(result.read.confidence)
                                                                                 : nlohmann::json(nullptr)},
                           {"image",
                            {{"width", result.image.width},
                             {"height", result.image.height},
                             {"rgba", base64(result.image.pixels)}}}});
    }
    return {{"frameNum", preview.frame_num}, {"timestamp", preview.timestamp}, {"results", std::move(results)}};
}

nlohmann::json learned_payload(const LearnedGlyphs& learned) {
    nlohmann::json glyphs = nlohmann::json::array();
    for (const auto& glyph : learned.glyphs) glyphs.push_back({{"char", glyph.character}, {"rows", to_rows(glyph.glyph)}});
    return {{"frameNum", learned.frame_num}, {"timestamp", learned.timestamp}, {"glyphs", std::move(glyphs)}};
}

// The handlers hold `previewer` by reference, so it must outlive every call the bridge can still
// make. They are registered for the task thread, not run here.
void add_preview_commands(CommandBridge& bridge, FramePreviewer& previewer) {
    bridge.add("preview_frame", RunsOn::task_thread, [&previewer](const nlohmann::json& args) -> CommandResult {
        // The checks come before the reads because operator[] on const JSON must not be given a
        // missing key, and get() throws on a wrong type. contains() is false for anything but an
        // object, so null arguments end here as well.
        if (!args.contains("config")) return fail("missing argument config");
        // Whole numbers pass too: a time of 3 is read as 3.0.
        if (!args.contains("time") || !args["time"].is_number()) return fail("preview_frame: time must be a number of seconds");
        auto config = parse_job_request(args["config"]);
        if (!config) return fail(config.error());
        auto preview = previewer.preview(*config, args["time"].get<double>());
        if (!preview) return fail(preview.error());
        return preview_payload(*preview);
    });
    bridge.add("learn_glyphs", RunsOn::task_thread, [&previewer](const nlohmann::json& args) -> CommandResult {
        if (!args.contains("config")) return fail("missing argument config");
        if (!args.contains("time") || !args["time"].is_number()) return fail("learn_glyphs: time must be a number of seconds");
        if (!args.contains("text") || !args["text"].is_string()) return fail("learn_glyphs: text must be a string");
        auto config = parse_job_request(args["config"]);
        if (!config) return fail(config.error());
        auto learned = previewer.learn(*config, args["time"].get<double>(), args["text"].get<std::string>());
        if (!learned) return fail(learned.error());
        return learned_payload(*learned);
    });
}

}  // namespace quill::shell
