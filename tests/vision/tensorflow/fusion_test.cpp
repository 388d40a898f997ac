// Convolution chains the loader folds into one kernel (bias, batch norm,
// ReLU / ReLU6), and chains it must leave alone because another node or a
// fetch reads an inner step, checked against double-precision loops here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/model_writer.h"
#include "vision/tensorflow/runtime/saved_model.h"
#include "support/temp_dir.h"

namespace quill::tf {
namespace {

// Builds small models made of one convolution followed by a list of steps, runs them through the
// runtime and compares the results with plain double-precision loops. A ChainCase describes the
// graph; the test body writes it as a saved model, while reference() computes the expected outputs
// from the same case, tensors and parameters. Both sides index one flat parameter list by step
// number, so its layout of four vectors per step must stay the same in both places. Extra fetches
// and a second reader of the convolution make inner values visible from outside the chain.
struct ChainCase {
    std::string name;
    std::string conv;                // Conv2D or DepthwiseConv2dNative
    Shape input, filter;
    int stride;
    std::vector<std::string> steps;  // BiasAdd, FusedBatchNorm[V3], Relu, Relu6
    int also_fetch = -1;             // fetch step i's output too ("mid"); -1: none
    int also_fetch_output = 0;       // which output of it (1: a batch norm's mean)
    bool add_conv_back = false;      // y = chain + conv: the conv has two readers
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so it must stay in the namespace of ChainCase.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Per-channel parameters of one step, deterministic per step index.
std::vector<float> channel_values(std::int64_t channels, unsigned seed, float scale, float offset) {
    const Tensor t = test::random_tensor({channels}, seed, scale);
    std::vector<float> v(t.floats().begin(), t.floats().end());
    // Taking the absolute value makes offset a lower bound: 0.5 keeps values at or above 0.5,
    // while -0.3 still lets some be negative.
    for (auto& x : v) x = offset + std::abs(x);
    return v;
}

// y is the end of the chain; mid is the extra fetched output and stays empty when the case does
// not ask for one.
struct Expected {
    std::vector<double> y, mid;
};

// Convolution (SAME) and then the steps, in double.
Expected reference(const ChainCase& c, const Tensor& x, const Tensor& f, const std::vector<std::vector<float>>& params,
                   float epsilon) {
    // Input is laid out as batch, height, width, channel, and the filter as height, width, input
    // channel, then outputs (or multiplier for depthwise).
    const auto n = c.input[0], h = c.input[1], w = c.input[2], ch = c.input[3];
    const auto kh = c.filter[0], kw = c.filter[1], per = c.filter[3];
    const bool depthwise = c.conv == "DepthwiseConv2dNative";
    const auto oc = depthwise ? ch * per : per;
    // SAME output size is the input size divided by the stride, rounded up: height 9 with stride 2
    // gives 5.
    const auto oh = (h + c.stride - 1) / c.stride, ow = (w + c.stride - 1) / c.stride;
    // Total padding is halved rounding down, so an odd pixel goes to the bottom or right. For
    // height 8, kernel 3 and stride 2, the output is 4 and the total is 3 * 2 + 3 - 8 = 1, so the
    // top gets 0.
    const auto pt = std::max<std::int64_t>((oh - 1) * c.stride + kh - h, 0) / 2;
    const auto pl = std::max<std::int64_t>((ow - 1) * c.stride + kw - w, 0) / 2;
    std::vector<double> conv(static_cast<std::size_t>(n * oh * ow * oc), 0.0);
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t oy = 0; oy < oh; ++oy)
            for (std::int64_t ox = 0; ox < ow; ++ox)
                for (std::int64_t o = 0; o < oc; ++o) {
                    double sum = 0;
                    for (std::int64_t ky = 0; ky < kh; ++ky)
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            const auto iy = oy * c.stride - pt + ky, ix = ox * c.stride - pl + kx;
                            // Skipping positions outside the image has the same effect as padding
                            // with zeros.
                            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                            const float* in = x.data<float>() + ((b * h + iy) * w + ix) * ch;
                            const float* fk = f.data<float>() + (ky * kw + kx) * ch * per;
                            // A depthwise output reads a single input channel. With a multiplier
                            // of 2, output 5 uses channel 2 and its second filter, which sits at
                            // offset 2 * 2 + 1 = 5, so o indexes the filter directly.
                            if (depthwise) sum += double(in[o / per]) * fk[o];
                            else for (std::int64_t i = 0; i < ch; ++i) sum += double(in[i]) * fk[i * per + o];
                        }
                    conv[static_cast<std::size_t>(((b * oh + oy) * ow + ox) * oc + o)] = sum;
                }
    Expected e;
    // The steps work on a copy, because add_conv_back later needs the untouched convolution
    // result.
    e.y = conv;
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        for (std::size_t i = 0; i < e.y.size(); ++i) {
            // Channels are the innermost dimension, so the remainder gives the channel of a flat
            // index.
            const auto k = i % static_cast<std::size_t>(oc);
            double& v = e.y[i];
            const auto& op = c.steps[s];
            // Any step not named here falls through to inference-mode batch norm: subtract the
            // mean, divide by the square root of variance plus epsilon, multiply by gamma and add
            // beta.
            if (op == "BiasAdd") v += params[s * 4][k];
            else if (op == "Relu") v = std::max(v, 0.0);
            else if (op == "Relu6") v = std::clamp(v, 0.0, 6.0);
            else v = (v - params[s * 4 + 2][k]) / std::sqrt(double(params[s * 4 + 3][k]) + epsilon) * params[s * 4][k] + params[s * 4 + 1][k];
        }
        if (static_cast<int>(s) == c.also_fetch) {
            // The snapshot is taken before later steps overwrite y. For output 1 the expected
            // value is the stored mean, one number per channel, since the node is written with
            // is_training off.
            e.mid = c.also_fetch_output == 0 ? e.y : std::vector<double>(params[s * 4 + 2].begin(), params[s * 4 + 2].end());
        }
    }
    if (c.add_conv_back) {
        for (std::size_t i = 0; i < e.y.size(); ++i) e.y[i] += conv[i];
    }
    return e;
}

class ConvChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ConvChains, MatchDirectLoops) {
    const auto& c = GetParam();
    const float epsilon = 0.001f;
    const bool depthwise = c.conv == "DepthwiseConv2dNative";
    const auto oc = depthwise ? c.filter[2] * c.filter[3] : c.filter[3];
    test::TempDir dir;
    test::ModelWriter writer;
    const auto x = writer.placeholder("x", c.input);
    const Tensor filter = test::random_tensor(c.filter, 3);
    std::string last = writer.op("conv", c.conv, {x, writer.variable("w", filter)}, [&](tfproto::NodeDef& node) {
        test::ModelWriter::set_ints(node, "strides", {1, c.stride, c.stride, 1});
        test::ModelWriter::set_string(node, "padding", "SAME");
    });
    // Four parameter vectors per step: bias / gamma, beta, mean, variance (> 0).
    std::vector<std::vector<float>> params;
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const auto& op = c.steps[s];
        const std::string name = "step" + std::to_string(s);
        for (unsigned p = 0; p < 4; ++p) {
            // Four vectors are added even for steps that use fewer, such as Relu, which keeps s *
            // 4 + p valid for later steps. Bias or gamma and variance start at 0.5, so the
            // variance stays clear of zero.
            params.push_back(channel_values(oc, 100 + static_cast<unsigned>(s) * 4 + p, 0.5f, p == 0 || p == 3 ? 0.5f : -0.3f));
        }
        auto var = [&](int p) { return writer.variable(name + "/p" + std::to_string(p), Tensor::from_floats({oc}, params[s * 4 + p])); };
        if (op == "BiasAdd") {
            last = writer.op(name, op, {last, var(0)});
        } else if (op == "Relu" || op == "Relu6") {
            last = writer.op(name, op, {last});
        } else {
            last = writer.op(name, op, {last, var(0), var(1), var(2), var(3)}, [&](tfproto::NodeDef& node) {
                test::ModelWriter::set_bool(node, "is_training", false);
                test::ModelWriter::set_float(node, "epsilon", epsilon);
            });
        }
    }
    // Reading the node "conv" by name gives it a second consumer besides the first step, so its
    // plain output has to remain available.
    if (c.add_conv_back) last = writer.op("sum", "AddV2", {last, "conv"});
    writer.input("x", x, c.input);
    writer.output("y", last);
    // An output is addressed as node name, colon, index: the fetched_batch_mean case asks for
    // "step1:1".
    if (c.also_fetch >= 0) writer.output("mid", "step" + std::to_string(c.also_fetch) + ":" + std::to_string(c.also_fetch_output));
    ASSERT_TRUE(writer.write(dir.path()));

    const Tensor input = test::random_tensor(c.input, 5);
    const Expected expected = reference(c, input, filter, params, epsilon);
    std::vector<std::string> fetches = {"y"};
    if (c.also_fetch >= 0) fetches.push_back("mid");
    // The model is loaded afresh for both thread counts and must meet the same expected values.
    for (int threads : {1, 2}) {
        ModelOptions options;
        options.threads = threads;
        auto model = Model::load(dir.path().string(), options);
        ASSERT_TRUE(model) << model.error().message;
        auto out = (*model)->run({{"x", input}}, fetches);
        ASSERT_TRUE(out) << out.error().message;
        // Sums of at most 72 float32 products of N(0,1) values, then a per-channel
        // scale of at most ~3: reordering and folding stay well under 1e-4.
        const std::vector<double>* wanted[] = {&expected.y, &expected.mid};
        // Results come back in fetch order, y and then mid, matching wanted; mid is reached only
        // if it was fetched.
        for (std::size_t k = 0; k < out->size(); ++k) {
            const Tensor& got = (*out)[k];
            // Only the element count is compared, which must match before the loop indexes both
            // sides.
            ASSERT_EQ(got.size(), static_cast<std::int64_t>(wanted[k]->size()));
            for (std::int64_t i = 0; i < got.size(); ++i) {
                ASSERT_NEAR(got.data<float>()[i], (*wanted[k])[static_cast<std::size_t>(i)], 1e-4)
                    << fetches[k] << " element " << i << " threads " << threads;
            }
        }
    }
}

// The first six cases have a single reader per step and cover strides 1 and 2, pointwise, ordinary
// and depthwise filters, and bias directly before batch norm.
INSTANTIATE_TEST_SUITE_P(Fusion, ConvChains, ::testing::Values(
    ChainCase{"conv_bias_relu6", "Conv2D", {1, 9, 7, 3}, {3, 3, 3, 8}, 2, {"BiasAdd", "Relu6"}},
    ChainCase{"pointwise_bn_relu", "Conv2D", {2, 5, 6, 8}, {1, 1, 8, 12}, 1, {"FusedBatchNormV3", "Relu"}},
    ChainCase{"conv_bias_bn_relu", "Conv2D", {1, 6, 6, 4}, {3, 3, 4, 6}, 1, {"BiasAdd", "FusedBatchNorm", "Relu"}},
    ChainCase{"depthwise_bn_relu6", "DepthwiseConv2dNative", {1, 8, 9, 8}, {3, 3, 8, 1}, 2, {"FusedBatchNormV3", "Relu6"}},
    ChainCase{"depthwise_multiplier_bias", "DepthwiseConv2dNative", {1, 6, 5, 3}, {3, 3, 3, 2}, 1, {"BiasAdd"}},
    ChainCase{"conv_relu_only", "Conv2D", {1, 5, 5, 2}, {3, 3, 2, 3}, 1, {"Relu"}},
    // An inner step that is fetched, or a conv with a second reader, must
    // still give its own value.
    ChainCase{"fetched_batch_norm", "Conv2D", {1, 6, 6, 4}, {3, 3, 4, 5}, 1, {"FusedBatchNormV3", "Relu6"}, 0},
    ChainCase{"fetched_batch_mean", "Conv2D", {1, 6, 6, 4}, {3, 3, 4, 5}, 1, {"BiasAdd", "FusedBatchNormV3"}, 1, 1},
    ChainCase{"conv_read_twice", "Conv2D", {1, 6, 6, 4}, {3, 3, 4, 4}, 1, {"FusedBatchNormV3", "Relu"}, -1, 0, true}));

}  // namespace
}  // namespace quill::tf
