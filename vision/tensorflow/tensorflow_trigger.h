// The image-classifier trigger: each frame's region, made a centred square and
// resampled to 224 x 224, is scored by a saved model; the best class and its
// score go to the callback with the frame's time.
//
// Model contract: tag set exactly { "serve" }, signature "serving_default" with
// input "Image" (float32 [1, 224, 224, 3], RGB in 0..1) and output
// "Confidences" (float32, any shape, all elements scanned).
//
// Threading: on_frame may run on any thread, also concurrently; the trigger
// holds no lock and no per-call state. The callback runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "vision/frame/frame.h"
#include "vision/dispatch/frame_trigger.h"
#include "vision/imaging/pixel_image.h"
#include "vision/tensorflow/runtime/saved_model.h"

namespace quill {

struct Prediction {
    std::uint64_t label_index = 0;
    float confidence = 0;
};

struct TensorflowResult {
    Prediction prediction;
    double timestamp = 0;
    std::uint64_t frame_num = 0;
};

using TensorflowCallback = std::function<void(const TensorflowResult&)>;

inline constexpr std::uint32_t kClassifierSide = 224;
inline constexpr const char* kClassifierSignature = "serving_default";
inline constexpr const char* kClassifierInput = "Image";
inline constexpr const char* kClassifierOutput = "Confidences";

// Runs the model once on `input` (float32 [1, 224, 224, 3]) and returns the
// position of the highest score (the last one among equals) and that score.
// Fails on a missing signature entry, a failed run, an output that is not
// float32 or that has no elements.
Result<Prediction> run_model(const tf::Model& model, const tf::Tensor& input);

// The highest score and its position; the last position among equal maxima.
// Empty scores are an Error.
Result<Prediction> best_score(std::span<const float> scores);

// The model input for a frame: region, centred square, 224 x 224, RGB / 255.
tf::Tensor classifier_input(const Frame& frame, const std::optional<Crop>& crop);

class TensorflowTrigger final : public FrameTrigger {
public:
    // Loads the model, test-runs it on 150,528 zeros; an Error with the
    // loader's text otherwise. `threads` is the kernel thread count per frame.
    static Result<std::shared_ptr<TensorflowTrigger>> create(const std::string& model_dir, std::optional<Crop> crop,
                                                             std::shared_ptr<TensorflowCallback> callback,
                                                             int threads = 1);

    Status on_frame(const Frame& frame) override;

    TensorflowTrigger(std::optional<Crop> crop, std::shared_ptr<const tf::Model> model,
                      std::shared_ptr<TensorflowCallback> callback)
        : crop_(crop), model_(std::move(model)), callback_(std::move(callback)) {}

private:
    std::optional<Crop> crop_;
    std::shared_ptr<const tf::Model> model_;
    std::shared_ptr<TensorflowCallback> callback_;
};

}  // namespace quill
