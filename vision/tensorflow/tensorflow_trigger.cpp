/*
 * Classifies video frames with a saved model and passes the best label to a callback. create()
 * loads the model, checks that the signature has the expected input and output, and does one run
 * on zeros before it hands out a trigger. on_frame() converts a frame to a normalized square RGB
 * tensor, runs the model and reports the result. Both go through run_model(), so the trial run
 * exercises the same lookups and type check as a real frame.
 */
#include "vision/tensorflow/tensorflow_trigger.h"

#include <chrono>

#include "vision/imaging/imaging.h"
#include "common/log.h"

namespace quill {

namespace {
const tf::Shape kInputShape = {1, kClassifierSide, kClassifierSide, 3};
}

Result<Prediction> best_score(std::span<const float> scores) {
    if (scores.empty()) return fail("The model output has no elements");
    Prediction best{0, scores[0]};
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // Because equality also replaces the best, the last of several equal scores wins: {0.2,
        // 0.4, 0.4} gives index 2.
        if (best.confidence <= scores[i]) {
            best.label_index = i;
            best.confidence = scores[i];
        }
    }
    return best;
}

// "The model's signature "serving_default" has no input "input_1"" and the like.
std::string missing_from_signature(const char* kind, const char* name) {
    return std::string("The model's signature \"") + kClassifierSignature + "\" has no " + kind + " \"" + name + "\"";
}

Result<Prediction> run_model(const tf::Model& model, const tf::Tensor& input) {
    const tf::TensorSpec* in = model.input(kClassifierInput);
    if (!in) return fail(missing_from_signature("input", kClassifierInput));
    const tf::TensorSpec* out = model.output(kClassifierOutput);
    if (!out) return fail(missing_from_signature("output", kClassifierOutput));
    auto results = model.run({{kClassifierInput, input}}, {kClassifierOutput});
    if (!results) return fail(results.error());
    // One key was fetched, so the single result is at the front.
    const tf::Tensor& scores = results->front();
    // floats() reinterprets the buffer without looking at the type, so another element type has to
    // be refused before it is called.
    if (scores.dtype() != tf::DType::f32) {
        return fail(std::string("Requested tensor type does not match actual tensor type: float vs ") + tf::dtype_name(scores.dtype()));
    }
    return best_score(scores.floats());
}

// Order matters: the crop is applied to the full frame, so its percentages refer to that, and
// squaring comes before resizing, which would otherwise distort the aspect ratio. Steps that would
// change nothing are skipped.
tf::Tensor classifier_input(const Frame& frame, const std::optional<Crop>& crop) {
    PixelImage image = frame_to_image(frame);
    if (crop) image = crop_percent(image, *crop);
    if (image.width != image.height) image = center_square(image);
    if (image.width != kClassifierSide || image.height != kClassifierSide) {
        image = resize_lanczos(image, kClassifierSide, kClassifierSide);
    }
    const std::vector<std::uint8_t> rgb = image_to_rgb(image);
    tf::Tensor input(tf::DType::f32, kInputShape);
    float* values = input.data<float>();
    // The smaller count bounds the copy on both sides; if fewer bytes arrive than the tensor
    // holds, the remaining elements keep their initial zero.
    const std::size_t n = std::min<std::size_t>(rgb.size(), static_cast<std::size_t>(input.size()));
    // Bytes 0 to 255 become floats 0 to 1, so 51 turns into 0.2. Pixel order is kept, giving
    // interleaved channels as in the NHWC input shape.
    for (std::size_t k = 0; k < n; ++k) values[k] = static_cast<float>(rgb[k]) / 255.0f;
    return input;
}

Result<std::shared_ptr<TensorflowTrigger>> TensorflowTrigger::create(const std::string& model_dir, std::optional<Crop> crop,
                                                                     std::shared_ptr<TensorflowCallback> callback,
                                                                     int threads) {
    log_out("[tensorflow] Loading saved model\n");
    const auto started = std::chrono::steady_clock::now();
    tf::ModelOptions options;
    options.signature = kClassifierSignature;
    options.threads = threads;
    auto model = tf::Model::load(model_dir, options);
    if (!model) return fail(model.error());
    if (!(*model)->input(kClassifierInput)) {
        return fail(missing_from_signature("input", kClassifierInput));
    }
    if (!(*model)->output(kClassifierOutput)) {
        return fail(missing_from_signature("output", kClassifierOutput));
    }
    // The time covers loading and the signature checks, not the trial run below.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log_out("[tensorflow] load_tensorflow_model " + std::to_string(elapsed.count()) + "ms.\n");

    // The trial run brings out errors that loading cannot show, such as a kernel failing on this
    // input shape or an output that is not float, while the caller can still react to a failed
    // create().
    const tf::Tensor zeros(tf::DType::f32, kInputShape);
    auto test = run_model(**model, zeros);
    if (!test) return fail(test.error());
    log_out("[tensorflow] finished test run\n");
    return std::make_shared<TensorflowTrigger>(crop, std::move(*model), std::move(callback));
}

Status TensorflowTrigger::on_frame(const Frame& frame) {
    // If the model fails, the error is returned and the callback is not called for this frame.
    auto prediction = run_model(*model_, classifier_input(frame, crop_));
    if (!prediction) return fail(prediction.error());
    // Both the pointer and the callback it holds may be empty; the prediction is then dropped and
    // the frame still counts as a success. The call is made on the caller's thread, so a slow
    // callback delays the return of on_frame().
    if (callback_ && *callback_) (*callback_)(TensorflowResult{*prediction, frame.timestamp, frame.frame_num});
    return {};
}

}  // namespace quill
