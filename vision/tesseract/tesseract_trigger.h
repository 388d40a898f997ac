// The OCR trigger: crops a region of each frame, prepares it (minimum size,
// colour threshold, white margin), reads it with the shared Tesseract engine, or
// with taught glyphs when it has them, and hands the text to a callback.
//
// on_frame may run on any thread; preparation runs unlocked, only the engine's
// work holds the SharedTesseract lock, and the callback runs on the calling
// thread after the lock is released. Reading by glyphs takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vision/glyphs/glyph_reader.h"
#include "vision/tesseract/debug_breakpoint.h"
#include "vision/dispatch/frame_trigger.h"
#include "vision/imaging/pixel_image.h"
#include "vision/tesseract/recognition_hints.h"
#include "vision/tesseract/shared_tesseract.h"
#include "vision/tesseract/traineddata_download.h"

namespace quill {

struct TesseractResult {
    std::string text;  // as the engine returned it, possibly empty
    double confidence = std::numeric_limits<double>::quiet_NaN();  // Recognition::confidence
    double timestamp = 0;
    std::uint64_t frame_num = 0;
};

using TesseractCallback = std::function<void(const TesseractResult&)>;

// The white border prepare_for_ocr puts around the region, in pixels.
inline constexpr std::uint32_t kOcrMargin = 32;

// Called after each preparation step with the step's message and the image so
// far; an Error stops the preparation.
using PreparationStep = std::function<Status(std::string_view message, const PixelImage& image)>;

// frame_to_image, then crop (when set), ensure_min_size 32, the filter (when set:
// the colour threshold or the adaptive threshold), and a 32-pixel opaque white
// border. `on_step` (optional) sees "received frame"
// and every step after it.
Result<PixelImage> prepare_for_ocr(const Frame& frame, const std::optional<Crop>& crop,
                                   const std::optional<RegionFilter>& threshold_filter,
                                   const PreparationStep& on_step = {});

class TesseractTrigger final : public FrameTrigger {
public:
    std::shared_ptr<SharedTesseract> engine;
    std::optional<Crop> crop;
    std::shared_ptr<TesseractCallback> callback;
    std::optional<RegionFilter> threshold_filter;
    // Character set and text layout for the engine; absent: its defaults.
    std::optional<RecognitionHints> hints;
    // Taught glyphs: when set the prepared region is read by matching them and
    // the engine is not used (nor needed).
    std::shared_ptr<const GlyphMatcher> glyphs;
    // Stop at every preparation step with debug_breakpoint.
    bool debug = false;

    Status on_frame(const Frame& frame) override;
};

}  // namespace quill
