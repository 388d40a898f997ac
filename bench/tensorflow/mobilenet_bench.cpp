// Inference time of a MobileNet v1 (width 0.75, 224 x 224, random weights,
// ~325 million multiply-adds) written by our test writer, on one and two
// kernel threads. The reference in the same run is one Eigen GEMM of the same
// kernel build (1024 x 1024 x 1024, one thread): report GFLOP/s of both and
// their ratio.
#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include "model_writer.h"
#include "saved_model.h"
#include "temp_dir.h"

namespace {

using quill::test::ModelWriter;
using quill::tf::Shape;

struct MobileNet {
    quill::test::TempDir dir;
    double multiply_adds = 0;
};

// conv 3x3/2 -> 13 x (depthwise 3x3 + pointwise 1x1), each with batch norm and
// ReLU6 -> average pool -> 1x1 conv to 1000 -> softmax.
MobileNet& mobilenet() {
    static MobileNet* model = [] {
        auto* m = new MobileNet();
        ModelWriter w;
        unsigned seed = 1;
        const auto image = w.placeholder("Image", {1, 224, 224, 3});
        std::string x = image;
        std::int64_t side = 224, channels = 3;
        auto bn_relu6 = [&](const std::string& name, std::int64_t c) {
            auto gamma = quill::test::random_tensor({c}, seed++, 0.1f);
            for (std::int64_t i = 0; i < c; ++i) gamma.data<float>()[i] += 1.0f;
            auto var = quill::tf::Tensor::from_floats({c}, std::vector<float>(static_cast<std::size_t>(c), 1.0f));
            w.op(name + "/bn", "FusedBatchNormV3",
                 {x, w.variable(name + "/gamma", gamma), w.variable(name + "/beta", quill::test::random_tensor({c}, seed++, 0.1f)),
                  w.variable(name + "/mean", quill::test::random_tensor({c}, seed++, 0.1f)), w.variable(name + "/var", var)},
                 [](auto& n) { ModelWriter::set_bool(n, "is_training", false); ModelWriter::set_float(n, "epsilon", 0.001f); });
            x = w.op(name + "/relu6", "Relu6", {name + "/bn"});
        };
        auto conv = [&](const std::string& name, const std::string& op, Shape filter, int stride) {
            const float scale = 1.0f / std::sqrt(static_cast<float>(filter[0] * filter[1] * (op == "Conv2D" ? filter[2] : 1)));
            x = w.op(name, op, {x, w.variable(name + "/kernel", quill::test::random_tensor(filter, seed++, scale))}, [&](auto& n) {
                ModelWriter::set_ints(n, "strides", {1, stride, stride, 1});
                ModelWriter::set_string(n, "padding", "SAME");
            });
        };
        auto width = [](std::int64_t c) { return c * 3 / 4; };
        conv("conv1", "Conv2D", {3, 3, 3, width(32)}, 2);
        side = 112;
        channels = width(32);
        m->multiply_adds += 112.0 * 112 * 27 * channels;
        bn_relu6("conv1", channels);
        const std::pair<std::int64_t, int> blocks[] = {{64, 1}, {128, 2}, {128, 1}, {256, 2}, {256, 1}, {512, 2}, {512, 1},
                                                       {512, 1}, {512, 1}, {512, 1}, {512, 1}, {1024, 2}, {1024, 1}};
        int i = 0;
        for (auto [out, stride] : blocks) {
            const std::string name = "block" + std::to_string(++i);
            conv(name + "/dw", "DepthwiseConv2dNative", {3, 3, channels, 1}, stride);
            side /= stride;
            m->multiply_adds += static_cast<double>(side * side) * 9 * channels;
            bn_relu6(name + "/dw", channels);
            conv(name + "/pw", "Conv2D", {1, 1, channels, width(out)}, 1);
            m->multiply_adds += static_cast<double>(side * side) * channels * width(out);
            channels = width(out);
            bn_relu6(name + "/pw", channels);
        }
        x = w.op("pool", "AvgPool", {x}, [&](auto& n) {
            ModelWriter::set_ints(n, "ksize", {1, side, side, 1});
            ModelWriter::set_ints(n, "strides", {1, 1, 1, 1});
            ModelWriter::set_string(n, "padding", "VALID");
        });
        conv("logits", "Conv2D", {1, 1, channels, 1000}, 1);
        m->multiply_adds += static_cast<double>(channels) * 1000;
        x = w.op("flat", "Reshape", {x, w.int_constant("flat/shape", {1, 1000})});
        x = w.op("probabilities", "Softmax", {x});
        w.input("Image", image, {1, 224, 224, 3});
        w.output("Confidences", x);
        if (!w.write(m->dir.path())) std::abort();
        return m;
    }();
    return *model;
}

void BM_MobileNet(benchmark::State& state) {
    auto& net = mobilenet();
    quill::tf::ModelOptions options;
    options.threads = static_cast<int>(state.range(0));
    auto model = quill::tf::Model::load(net.dir.path().string(), options);
    if (!model) {
        state.SkipWithError(model.error().message.c_str());
        return;
    }
    const auto input = quill::test::random_tensor({1, 224, 224, 3}, 99, 0.3f);
    for (auto _ : state) {
        auto out = (*model)->run({{"Image", input}}, {"Confidences"});
        if (!out) state.SkipWithError(out.error().message.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["MMAC"] = net.multiply_adds / 1e6;
    state.counters["GFLOPs"] = benchmark::Counter(2 * net.multiply_adds, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}
BENCHMARK(BM_MobileNet)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReferenceGemm(benchmark::State& state) {
    const Eigen::Index n = 1024;
    Eigen::MatrixXf a = Eigen::MatrixXf::Random(n, n), b = Eigen::MatrixXf::Random(n, n), c(n, n);
    for (auto _ : state) {
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOPs"] = benchmark::Counter(2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ReferenceGemm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
