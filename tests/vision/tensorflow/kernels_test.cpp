// Window kernels on models written by our writer, checked against direct
// textbook loops written here (independent of the runtime's im2col / GEMM /
// channel-vectorised code). Also covers the writer's TF1 variables path and
// snappy-compressed index blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/model_writer.h"
#include "vision/tensorflow/runtime/saved_model.h"
#include "support/temp_dir.h"

namespace quill::tf {
namespace {

// Runs single window operations (convolutions and pools) through the runtime and compares them
// with a direct loop that follows their definition. A WindowCase drives both sides: the test
// writes it as a one-node model, and reference() computes the expected tensor from the same input
// and filter. Two further tests stand apart from the cases: one requires loading to fail on an
// operation the runtime does not know, and the other chains elementwise operations whose shapes
// must broadcast.
struct WindowCase {
    std::string op;  // Conv2D, DepthwiseConv2dNative, MaxPool, AvgPool
    Shape input;     // NHWC
    Shape filter;    // HWIO / HWCM; {kh, kw} for pools
    int stride;
    int dilation;
    std::string padding;
};

// out[n,oy,ox,o] by definition, with TensorFlow's SAME padding split.
Tensor reference(const WindowCase& c, const Tensor& x, const Tensor& f) {
    const auto n = c.input[0], h = c.input[1], w = c.input[2], ch = c.input[3];
    const auto kh = c.filter[0], kw = c.filter[1];
    const bool pool = c.op == "MaxPool" || c.op == "AvgPool";
    // Pool filters have only two dimensions, so filter[3] must not be read for them; a multiplier
    // of 1 makes the output channels equal the input channels.
    const auto per = pool ? 1 : c.filter[3];
    const auto out_c = c.op == "Conv2D" ? per : ch * per;
    // Dilation spreads the kernel out: size 3 with dilation 2 spans 5 pixels.
    const auto ekh = (kh - 1) * c.dilation + 1, ekw = (kw - 1) * c.dilation + 1;
    // VALID uses only windows that fit entirely: height 10 with a span of 5 and stride 1 gives (10
    // - 5) / 1 + 1 = 6.
    const auto oh = c.padding == "SAME" ? (h + c.stride - 1) / c.stride : (h - ekh) / c.stride + 1;
    const auto ow = c.padding == "SAME" ? (w + c.stride - 1) / c.stride : (w - ekw) / c.stride + 1;
    // For the 7-row pools with kernel 3 and stride 2, the output is 4 rows and the total padding 3
    // * 2 + 3 - 7 = 2, so one row goes on top.
    const auto pt = c.padding == "SAME" ? std::max<std::int64_t>((oh - 1) * c.stride + ekh - h, 0) / 2 : 0;
    const auto pl = c.padding == "SAME" ? std::max<std::int64_t>((ow - 1) * c.stride + ekw - w, 0) / 2 : 0;
    Tensor out(DType::f32, {n, oh, ow, out_c});
    auto at = [&](std::int64_t b, std::int64_t y, std::int64_t xx, std::int64_t k) { return x.data<float>()[((b * h + y) * w + xx) * ch + k]; };
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t oy = 0; oy < oh; ++oy)
            for (std::int64_t ox = 0; ox < ow; ++ox)
                for (std::int64_t o = 0; o < out_c; ++o) {
                    // Starting from minus infinity keeps the maximum right when a window holds
                    // only negative values; starting from 0 would not.
                    double sum = 0, best = -std::numeric_limits<double>::infinity();
                    int count = 0;
                    for (std::int64_t ky = 0; ky < kh; ++ky)
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            const auto iy = oy * c.stride - pt + ky * c.dilation, ix = ox * c.stride - pl + kx * c.dilation;
                            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                            // Only positions inside the image are counted, so padding does not
                            // dilute an average. In the SAME pools a corner window covers 2 x 2
                            // real pixels, and its sum is divided by 4, not 9.
                            ++count;
                            if (c.op == "Conv2D") {
                                for (std::int64_t i = 0; i < ch; ++i) sum += at(b, iy, ix, i) * f.data<float>()[((ky * kw + kx) * ch + i) * per + o];
                            } else if (c.op == "DepthwiseConv2dNative") {
                                // Output o belongs to input channel o / per, and o is also its
                                // offset within the filter block for this kernel position.
                                sum += at(b, iy, ix, o / per) * f.data<float>()[(ky * kw + kx) * ch * per + o];
                            } else {
                                sum += at(b, iy, ix, o);
                                best = std::max<double>(best, at(b, iy, ix, o));
                            }
                        }
                    double v = c.op == "MaxPool" ? best : c.op == "AvgPool" ? sum / count : sum;
                    // Accumulation stays in double and is rounded to float once, here.
                    out.data<float>()[((b * oh + oy) * ow + ox) * out_c + o] = static_cast<float>(v);
                }
    return out;
}

class WindowKernels : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowKernels, MatchDirectLoops) {
    const auto& c = GetParam();
    test::TempDir dir;
    test::ModelWriter writer;
    const auto x = writer.placeholder("x", c.input);
    // A tensor is made for pools too, because reference() takes one, but neither the model nor the
    // pooling branch uses its values.
    const Tensor filter = test::random_tensor(c.filter, 7);
    const bool pool = c.op == "MaxPool" || c.op == "AvgPool";
    std::vector<std::string> inputs = {x};
    if (!pool) inputs.push_back(writer.variable("w", filter));
    writer.op("y", c.op, inputs, [&](tfproto::NodeDef& node) {
        test::ModelWriter::set_ints(node, "strides", {1, c.stride, c.stride, 1});
        test::ModelWriter::set_string(node, "padding", c.padding);
        // Pools carry their window size as an attribute, while convolutions take it from the
        // filter's shape. Dilation is written only for convolutions, so pool cases have to keep it
        // at 1.
        if (pool) test::ModelWriter::set_ints(node, "ksize", {1, c.filter[0], c.filter[1], 1});
        else test::ModelWriter::set_ints(node, "dilations", {1, c.dilation, c.dilation, 1});
    });
    writer.input("x", x, c.input);
    writer.output("y", "y");
    ASSERT_TRUE(writer.write(dir.path()));

    // Both thread counts use the same seed for the input, so they face the same expected tensor.
    for (int threads : {1, 2}) {
        ModelOptions options;
        options.threads = threads;
        auto model = Model::load(dir.path().string(), options);
        ASSERT_TRUE(model) << model.error().message;
        const Tensor input = test::random_tensor(c.input, 11);
        auto out = (*model)->run({{"x", input}}, {"y"});
        ASSERT_TRUE(out) << out.error().message;
        const Tensor expected = reference(c, input, filter);
        // The shapes must agree before the flat indices below refer to the same elements.
        ASSERT_EQ(out->front().shape(), expected.shape());
        // Sums of at most a few hundred float32 products of N(0,1) values:
        // reordering them moves the result by well under 1e-4.
        for (std::int64_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(out->front().data<float>()[i], expected.data<float>()[i], 1e-4f) << "element " << i << " threads " << threads;
        }
    }
}

// The cases mix even and odd sizes with both paddings. In the last one, a 6 x 6 input with kernel
// 3 and stride 2 gives 2 x 2 outputs, so the final row and column are never read.
INSTANTIATE_TEST_SUITE_P(Kernels, WindowKernels, ::testing::Values(
    WindowCase{"Conv2D", {1, 9, 11, 3}, {3, 3, 3, 8}, 2, 1, "SAME"},
    WindowCase{"Conv2D", {2, 10, 8, 4}, {3, 2, 4, 5}, 1, 2, "VALID"},
    WindowCase{"Conv2D", {1, 7, 7, 16}, {1, 1, 16, 24}, 1, 1, "SAME"},
    WindowCase{"Conv2D", {1, 8, 8, 6}, {1, 1, 6, 4}, 2, 1, "VALID"},
    WindowCase{"DepthwiseConv2dNative", {1, 10, 9, 8}, {3, 3, 8, 1}, 2, 1, "SAME"},
    WindowCase{"DepthwiseConv2dNative", {2, 7, 7, 3}, {3, 3, 3, 2}, 1, 1, "VALID"},
    WindowCase{"MaxPool", {1, 7, 9, 5}, {3, 3}, 2, 1, "SAME"},
    WindowCase{"AvgPool", {1, 7, 9, 5}, {3, 3}, 2, 1, "SAME"},
    WindowCase{"AvgPool", {1, 6, 6, 2}, {3, 3}, 2, 1, "VALID"}));

TEST(Kernels, UnknownOpFailsTheLoadByName) {
    test::TempDir dir;
    test::ModelWriter writer;
    const auto x = writer.placeholder("x", {1, 4});
    writer.op("y", "FancyNewOp", {x});
    writer.input("x", x, {1, 4});
    writer.output("y", "y");
    ASSERT_TRUE(writer.write(dir.path()));
    auto model = Model::load(dir.path().string());
    // The failure has to come from loading, before anything is run, and the message must name both
    // the operation and the node.
    ASSERT_FALSE(model);
    EXPECT_NE(model.error().message.find("Unsupported operation 'FancyNewOp' (node 'y')"), std::string::npos) << model.error().message;
}

TEST(Kernels, BroadcastingArithmetic) {
    test::TempDir dir;
    test::ModelWriter writer;
    const auto x = writer.placeholder("x", {2, 1, 3});
    // Shapes line up from the right, so [2,1] acts as [1,2,1]: 10 and 20 fill a new middle axis,
    // and x is repeated along it.
    const auto c = writer.constant("c", Tensor::from_floats({2, 1}, std::vector<float>{10, 20}));
    writer.op("sum", "AddV2", {x, c});
    writer.op("quot", "RealDiv", {"sum", writer.constant("two", Tensor::scalar_f32(2))});
    // The three limits apply along the last axis. For x = 4 and c = 20, (4 + 20) / 2 = 12 beats
    // the limit 6 and stays 12, while the third column is always raised to 100.
    writer.op("m", "Maximum", {"quot", writer.constant("floor", Tensor::from_floats({3}, std::vector<float>{0, 6, 100}))});
    writer.input("x", x, {2, 1, 3});
    writer.output("y", "m");
    ASSERT_TRUE(writer.write(dir.path()));
    auto model = Model::load(dir.path().string());
    ASSERT_TRUE(model) << model.error().message;
    auto out = (*model)->run({{"x", Tensor::from_floats({2, 1, 3}, std::vector<float>{0, 1, 2, 3, 4, 5})}}, {"y"});
    ASSERT_TRUE(out) << out.error().message;
    // (x + c) / 2 with x [2,1,3] + c [2,1] -> [2,2,3], then max with [0,6,100].
    const std::vector<float> expected = {5, 6, 100, 10, 10.5f, 100, 6.5f, 7, 100, 11.5f, 12, 100};
    EXPECT_EQ(out->front().shape(), (Shape{2, 2, 3}));
    // Exact comparison works because the sums, halves and limits here are all exactly
    // representable in float32.
    EXPECT_EQ(std::vector<float>(out->front().floats().begin(), out->front().floats().end()), expected);
}

}  // namespace
}  // namespace quill::tf
