// Runs one debug-mode OCR trigger on a synthetic frame, for debug_breakpoint_test:
// every preparation step stops at a breakpoint that waits for a line on stdin.
#include <cstdio>
#include <memory>

#include "common/log.h"
#include "common/platform/executable_dir.h"
#include "vision/tesseract/tesseract_trigger.h"

int main() {
    auto dir = quill::executable_dir();
    if (!dir) return 2;
    auto engine = quill::init_tesseract_engine((*dir / "data" / "tessdata").string(), "eng");
    if (!engine) return 3;

    quill::Frame frame;
    frame.width = 120;
    frame.height = 40;
    frame.pixels = std::make_shared<const quill::PixelBytes>(quill::PixelBytes(120 * 40 * 3, 200));
    auto trigger = std::make_shared<quill::TesseractTrigger>();
    trigger->engine = *engine;
    trigger->crop = quill::Crop{10, 10, 50, 50};
    trigger->threshold_filter = quill::ThresholdFilter{255, 255, 255, 20};
    trigger->debug = true;
    trigger->callback = std::make_shared<quill::TesseractCallback>(
        [](const quill::TesseractResult& result) { quill::log_out("[probe] text=[" + result.text + "]\n"); });
    const auto status = trigger->on_frame(frame);
    if (!status) {
        quill::log_err("[probe] " + status.error().message + "\n");
        return 1;
    }
    return 0;
}
