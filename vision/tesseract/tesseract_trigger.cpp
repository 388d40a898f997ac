/*
 * Turns a frame into a high-margin image for OCR and delivers the reading to a callback. on_frame
 * runs prepare_for_ocr, then reads the result with the taught glyphs if present, otherwise with
 * the shared engine. An Error from preparation or the engine ends the frame before the callback is
 * called.
 */
#include "vision/tesseract/tesseract_trigger.h"

#include <array>

#include <type_traits>
#include <variant>

#include "vision/imaging/adaptive_threshold.h"
#include "vision/imaging/imaging.h"
#include "vision/imaging/threshold.h"

namespace quill {

namespace {

constexpr std::uint32_t kMinimumSide = 32;
constexpr std::array<std::uint8_t, 4> kOpaqueWhite{255, 255, 255, 255};

}  // namespace

Result<PixelImage> prepare_for_ocr(const Frame& frame, const std::optional<Crop>& crop,
                                   const std::optional<RegionFilter>& threshold_filter,
                                   const PreparationStep& on_step) {
    // Without an observer a step counts as success, so the code below can report steps without
    // testing on_step.
    const auto step = [&on_step](std::string_view message, const PixelImage& image) -> Status {
        return on_step ? on_step(message, image) : Status{};
    };
    PixelImage image;
    if (on_step) {
        // Every intermediate image is shown, the whole frame included.
        image = frame_to_image(frame);
        if (auto s = step("[tesseract] received frame\n", image); !s) return fail(s.error());
        if (crop) {
            image = crop_percent(image, *crop);
            if (auto s = step("[tesseract] crop: Some(" + to_debug_string(*crop) + ")\n", image); !s) {
                return fail(s.error());
            }
        }
    } else {
        // Same pixels without converting the part of the frame outside the region.
        image = crop ? crop_frame(frame, *crop) : frame_to_image(frame);
    }
    // Runs before the filter, so thresholds are applied to the resized pixels rather than the
    // original ones.
    image = ensure_min_size(image, kMinimumSide);
    if (auto s = step("[tesseract] resized\n", image); !s) return fail(s.error());
    if (threshold_filter) {
        image = std::visit(
            [&image](const auto& filter) {
                // The variant's type selects the filter at compile time; an alternative other than
                // ThresholdFilter goes to the adaptive branch.
                if constexpr (std::is_same_v<std::decay_t<decltype(filter)>, ThresholdFilter>) {
                    return apply_threshold(image, filter);
                } else {
                    return apply_adaptive_threshold(image, filter);
                }
            },
            *threshold_filter);
        // Guarded so that the filter's description is not built for every frame when nobody
        // observes.
        if (on_step) {
            if (auto s = step("[tesseract] filter: " + to_debug_string(*threshold_filter) + "\n", image); !s) {
                return fail(s.error());
            }
        }
    }
    // Added after the filter, so thresholding cannot alter the border. A 200x40 image becomes
    // 264x104.
    image = pad_uniform(image, kOcrMargin, kOpaqueWhite);
    if (auto s = step("[tesseract] padded (done)\n", image); !s) return fail(s.error());
    return image;
}

Status TesseractTrigger::on_frame(const Frame& frame) {
    // An empty PreparationStep tests false, which selects the quicker path without pauses.
    auto image = prepare_for_ocr(frame, crop, threshold_filter, debug ? PreparationStep(debug_breakpoint) : PreparationStep());
    if (!image) return fail(image.error());
    // Tested before the engine, so a trigger with glyphs works with a null engine. The reader is
    // given the same margin that the preparation added.
    if (glyphs) {
        auto read = glyphs->read(*image, kOcrMargin);
        // Both the pointer and the function it holds may be empty, and calling an empty
        // std::function throws.
        if (callback && *callback) {
            (*callback)(TesseractResult{std::move(read.text), read.confidence, frame.timestamp, frame.frame_num});
        }
        return {};
    }
    if (!engine) return fail(Error::missing_value());
    auto read = engine->recognise(*image, hints ? &*hints : nullptr);
    if (!read) return fail(read.error());
    if (callback && *callback) {
        (*callback)(TesseractResult{std::move(read->text), read->confidence, frame.timestamp, frame.frame_num});
    }
    return {};
}

}  // namespace quill
