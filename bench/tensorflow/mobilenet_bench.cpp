// Inference time of a MobileNet v1 (width 0.75, 224 x 224, random weights,
// ~325 million multiply-adds) written by our test writer, on one and two
// kernel threads. The reference in the same run is one Eigen GEMM of the same
// kernel build (1024 x 1024 x 1024, one thread): report GFLOP/s of both and
// their ratio.
#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include "mobilenet_model.h"
#include "support/model_writer.h"
#include "vision/tensorflow/runtime/saved_model.h"
#include "support/temp_dir.h"

namespace {

using quill::test::ModelWriter;
using quill::tf::Shape;

struct MobileNet {
    quill::test::TempDir dir;
    double multiply_adds = 0;
};

MobileNet& mobilenet() {
    static MobileNet* model = [] {
        auto* m = new MobileNet();
        m->multiply_adds = quill::bench::write_mobilenet(m->dir.path());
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
