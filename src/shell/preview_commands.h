// The live preview's backend command: "preview_frame" {config, time} reads the
// sample a job of `config` (a job request) takes at the player's `time` with
// processing's own code (runner/frame_preview.h). It runs on a task thread;
// previews are serialised by the previewer, so a slow one delays the next but
// never blocks the window.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/command_bridge.h"
#include "runner/frame_preview.h"

namespace quill::shell {

// {"frameNum", "timestamp", "results": [{"triggerId", "value", "confidence"
// (0..1, null when the engine found no word), "image": {"width", "height",
// "rgba": base64 of width x height x 4 bytes}}]}.
nlohmann::json preview_payload(const FramePreview& preview);

// `previewer` must outlive the bridge.
void add_preview_commands(CommandBridge& bridge, FramePreviewer& previewer);

}  // namespace quill::shell
