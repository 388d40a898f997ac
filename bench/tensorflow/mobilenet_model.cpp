/*
 * Writes a MobileNet-style classifier as a saved model and counts its multiply-adds along the way.
 * The graph is a single chain: each helper reads the name of the latest node from x, appends its
 * own nodes and stores the new name back, so the order of calls is the order of layers. The count
 * covers convolutions only, and side and channels must follow the graph for it and the filter
 * shapes to be right.
 */
#include "mobilenet_model.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/model_writer.h"

namespace quill::bench {

using quill::test::ModelWriter;
using quill::tf::Shape;

// conv 3x3/2 -> 13 x (depthwise 3x3 + pointwise 1x1), each with batch norm and
// ReLU6 -> average pool -> 1x1 conv to 1000 -> softmax.
double write_mobilenet(const std::filesystem::path& dir) {
    double multiply_adds = 0;
    ModelWriter w;
    // Each random tensor takes the next seed, so the weights differ between layers but repeat from
    // run to run.
    unsigned seed = 1;
    const auto image = w.placeholder("Image", {1, 224, 224, 3});
    std::string x = image;
    std::int64_t side = 224, channels = 3;
    auto bn_relu6 = [&](const std::string& name, std::int64_t c) {
        auto gamma = quill::test::random_tensor({c}, seed++, 0.1f);
        // Shifts the random scales to centre near 1, so normalization roughly keeps the signal's
        // size.
        for (std::int64_t i = 0; i < c; ++i) gamma.data<float>()[i] += 1.0f;
        auto var = quill::tf::Tensor::from_floats({c}, std::vector<float>(static_cast<std::size_t>(c), 1.0f));
        w.op(name + "/bn", "FusedBatchNormV3",
             {x, w.variable(name + "/gamma", gamma), w.variable(name + "/beta", quill::test::random_tensor({c}, seed++, 0.1f)),
              w.variable(name + "/mean", quill::test::random_tensor({c}, seed++, 0.1f)), w.variable(name + "/var", var)},
             [](auto& n) { ModelWriter::set_bool(n, "is_training", false); ModelWriter::set_float(n, "epsilon", 0.001f); });
        x = w.op(name + "/relu6", "Relu6", {name + "/bn"});
    };
    auto conv = [&](const std::string& name, const std::string& op, Shape filter, int stride) {
        // Scales weights by one over the root of the inputs per output: 27 for conv1 gives about
        // 0.19, 9 for a depthwise filter gives 0.33.
        const float scale = 1.0f / std::sqrt(static_cast<float>(filter[0] * filter[1] * (op == "Conv2D" ? filter[2] : 1)));
        x = w.op(name, op, {x, w.variable(name + "/kernel", quill::test::random_tensor(filter, seed++, scale))}, [&](auto& n) {
            ModelWriter::set_ints(n, "strides", {1, stride, stride, 1});
            ModelWriter::set_string(n, "padding", "SAME");
        });
    };
    // Multiplying before dividing keeps the integer result exact: 32 gives 24, 1024 gives 768.
    auto width = [](std::int64_t c) { return c * 3 / 4; };
    conv("conv1", "Conv2D", {3, 3, 3, width(32)}, 2);
    side = 112;
    channels = width(32);
    multiply_adds += 112.0 * 112 * 27 * channels;
    bn_relu6("conv1", channels);
    const std::pair<std::int64_t, int> blocks[] = {{64, 1}, {128, 2}, {128, 1}, {256, 2}, {256, 1}, {512, 2}, {512, 1},
                                                   {512, 1}, {512, 1}, {512, 1}, {512, 1}, {1024, 2}, {1024, 1}};
    int i = 0;
    for (auto [out, stride] : blocks) {
        const std::string name = "block" + std::to_string(++i);
        conv(name + "/dw", "DepthwiseConv2dNative", {3, 3, channels, 1}, stride);
        // Cost is per output position, so side shrinks before counting. It goes 112, 56, 28, 14,
        // 7, always dividing evenly, which matches SAME padding.
        side /= stride;
        multiply_adds += static_cast<double>(side * side) * 9 * channels;
        bn_relu6(name + "/dw", channels);
        conv(name + "/pw", "Conv2D", {1, 1, channels, width(out)}, 1);
        multiply_adds += static_cast<double>(side * side) * channels * width(out);
        // Updated only after the pointwise filter and its count have used the old input width; the
        // batch norm below needs the new one.
        channels = width(out);
        bn_relu6(name + "/pw", channels);
    }
    x = w.op("pool", "AvgPool", {x}, [&](auto& n) {
        // The window covers the whole remaining 7 x 7 map, so VALID padding leaves one position
        // per channel.
        ModelWriter::set_ints(n, "ksize", {1, side, side, 1});
        ModelWriter::set_ints(n, "strides", {1, 1, 1, 1});
        ModelWriter::set_string(n, "padding", "VALID");
    });
    conv("logits", "Conv2D", {1, 1, channels, 1000}, 1);
    multiply_adds += static_cast<double>(channels) * 1000;
    x = w.op("flat", "Reshape", {x, w.int_constant("flat/shape", {1, 1000})});
    x = w.op("probabilities", "Softmax", {x});
    w.input("Image", image, {1, 224, 224, 3});
    w.output("Confidences", x);
    if (!w.write(dir)) std::abort();
    return multiply_adds;
}

}  // namespace quill::bench
