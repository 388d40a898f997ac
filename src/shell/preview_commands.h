// The live preview's backend commands: "preview_frame" {config, time} reads the
// sample a job of `config` (a job request) takes at the player's `time` with
// processing's own code (runner/frame_preview.h); "learn_glyphs" {config, time,
// text} pairs the glyphs of that sample's region of the first text trigger with
// the characters of `text`. Both run on a task thread; they are serialised by
// the previewer, so a slow one delays the next but never blocks the window.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/command_bridge.h"
#include "runner/frame_preview.h"

namespace quill::shell {

// {"frameNum", "timestamp", "results": [{"triggerId", "value", "confidence"
// (0..1, null when the engine found no word), "image": {"width", "height",
// "rgba": base64 of width x height x 4 bytes}}]}.
nlohmann::json preview_payload(const FramePreview& preview);

// {"frameNum", "timestamp", "glyphs": [{"char": "0", "rows": ["..##..", ...]}]}:
// left to right, rows of '#' (ink) and '.', as a job request's ocr.glyphs takes them.
nlohmann::json learned_payload(const LearnedGlyphs& learned);

// `previewer` must outlive the bridge.
void add_preview_commands(CommandBridge& bridge, FramePreviewer& previewer);

}  // namespace quill::shell
