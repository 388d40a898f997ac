// OCR cost per frame of the shipped OpenArena configuration's triggers on frames of
// the committed recording, with and without recognition hints. Each benchmark
// cycles through the same 20 frames (one every 3 s of the clip) and reports the
// thread CPU time of on_frame; the ratio of a hinted run to the plain run of the
// same region is measured in the same process. Tesseract's OpenMP is limited to
// one thread (OMP_THREAD_LIMIT=1, set by re-running itself when absent).
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common/platform/executable_dir.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace {

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

const std::vector<quill::Frame>& frames() {
    static const std::vector<quill::Frame> decoded = [] {
        const auto video = quill::test::source_dir() / "tests" / "games" / "openarena-dm4.mp4";
        const auto outcome = quill::test::run_process(
            *quill::executable_dir() / "ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-i", video.string(), "-vf", "fps=1/3", "-frames:v", "20", "-f",
             "rawvideo", "-pix_fmt", "rgb24", "-"},
            {}, std::chrono::seconds(120));
        const std::size_t frame_bytes = std::size_t{kWidth} * kHeight * 3;
        if (outcome.exit_code != 0 || outcome.out.size() != 20 * frame_bytes) {
            throw std::runtime_error("could not decode the recording: " + outcome.err);
        }
        std::vector<quill::Frame> out;
        for (std::size_t i = 0; i < 20; ++i) {
            quill::Frame f;
            f.width = kWidth;
            f.height = kHeight;
            const auto begin = outcome.out.begin() + static_cast<std::ptrdiff_t>(i * frame_bytes);
            f.pixels = std::make_shared<const quill::PixelBytes>(begin, begin + static_cast<std::ptrdiff_t>(frame_bytes));
            f.frame_num = i;
            out.push_back(std::move(f));
        }
        return out;
    }();
    return decoded;
}

// A trigger of default-configs/openarena.json: its region and first filter.
struct ShippedTrigger {
    quill::Crop crop;
    quill::ThresholdFilter filter;
};

ShippedTrigger shipped(const std::string& id) {
    std::ifstream file(quill::test::source_dir() / "default-configs" / "openarena.json");
    const auto config = nlohmann::json::parse(file);
    for (const auto& t : config["triggers"]) {
        if (t["id"] != id) continue;
        const auto& c = t["cropFunction"];
        const auto& f = t["filters"][0];
        return {quill::Crop{c["x"], c["y"], c["width"], c["height"]},
                quill::ThresholdFilter{f["r"], f["g"], f["b"], static_cast<std::uint8_t>(f["threshold"].get<double>())}};
    }
    throw std::runtime_error("no trigger " + id);
}

const std::string& tessdata_path() {
    static const std::string path = (*quill::executable_dir() / "data" / "tessdata").string();
    return path;
}

const std::string kDigits = "0123456789-";

// Args: trigger (0 frag, 1 feed, 2 score), hints (0 none, 1 digits, 2 digits on one line).
void BM_ShippedTrigger(benchmark::State& state) {
    static const char* const kIds[] = {"frag", "feed", "score"};
    const ShippedTrigger region = shipped(kIds[state.range(0)]);
    auto engine = quill::init_tesseract_engine(tessdata_path(), "eng");
    if (!engine) {
        state.SkipWithError(engine.error().message.c_str());
        return;
    }
    quill::TesseractTrigger trigger;
    trigger.engine = *engine;
    trigger.crop = region.crop;
    trigger.threshold_filter = region.filter;
    if (state.range(1) == 1) trigger.hints = quill::RecognitionHints{kDigits, quill::TextLayout::Auto};
    if (state.range(1) == 2) trigger.hints = quill::RecognitionHints{kDigits, quill::TextLayout::Line};
    std::size_t i = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        if (!trigger.on_frame(frames()[i++ % frames().size()])) state.SkipWithError("on_frame failed");
        cpu += thread_cpu_seconds() - t0;
    }
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.SetLabel(std::string(kIds[state.range(0)]) +
                   (state.range(1) == 0 ? " no hints" : state.range(1) == 1 ? " digits" : " digits, one line"));
}
BENCHMARK(BM_ShippedTrigger)
    ->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    frames();  // decode once, outside the timings
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
