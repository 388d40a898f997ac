// Cost of one OCR trigger frame on a 300 x 60 region of real text, split into the
// image preparation, the hand-over to the engine and TessBaseAPIGetUTF8Text, so
// the share spent outside the recognition itself can be read as a ratio measured
// in the same run. Tesseract's OpenMP is limited to one thread (OMP_THREAD_LIMIT=1,
// set by re-running itself when absent) so runs on a shared machine compare.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <tesseract/capi.h>

#include "vision/imaging/imaging.h"
#include "common/platform/executable_dir.h"
#include "support/run_process.h"
#include "vision/tesseract/tesseract_trigger.h"
#include "support/test_video.h"

namespace {

// CPU time of the calling thread, seconds: robust when the machine is shared.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

const std::string& tessdata_path() {
    static const std::string path = (*quill::executable_dir() / "data" / "tessdata").string();
    return path;
}

// A 1920 x 1080 frame with "SCORE 12450" in white DejaVu Sans Bold 32 px at (40, 40).
const quill::Frame& text_frame() {
    static const quill::Frame frame = [] {
        const std::string filter = "drawtext=fontfile=" + quill::test::test_font_file() +
                                   ":text='SCORE 12450':x=40:y=40:fontsize=32:fontcolor=white";
        const auto outcome = quill::test::run_process(
            *quill::executable_dir() / "ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:size=1920x1080", "-vf", filter,
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
            {}, std::chrono::seconds(60));
        if (outcome.exit_code != 0 || outcome.out.size() != 1920u * 1080u * 3u) {
            throw std::runtime_error("ffmpeg could not render the text frame: " + outcome.err);
        }
        quill::Frame f;
        f.width = 1920;
        f.height = 1080;
        f.pixels = std::make_shared<const quill::PixelBytes>(outcome.out.begin(), outcome.out.end());
        return f;
    }();
    return frame;
}

// The 300 x 60 region (30, 30)-(330, 90) around the text.
const quill::Crop kRegion{30.0 / 19.2, 30.0 / 10.8, 300.0 / 19.2, 60.0 / 10.8};
const quill::ThresholdFilter kWhite{255, 255, 255, 60};

void check_text(const std::string& text, benchmark::State& state) {
    if (text.find("SCORE 12450") == std::string::npos) state.SkipWithError(("unexpected text: " + text).c_str());
}

void BM_OnFrame(benchmark::State& state) {
    auto engine = quill::init_tesseract_engine(tessdata_path(), "eng");
    if (!engine) {
        state.SkipWithError(engine.error().message.c_str());
        return;
    }
    std::string last;
    quill::TesseractTrigger trigger;
    trigger.engine = *engine;
    trigger.crop = kRegion;
    trigger.threshold_filter = kWhite;
    trigger.callback = std::make_shared<quill::TesseractCallback>([&last](const quill::TesseractResult& r) { last = r.text; });
    for (auto _ : state) {
        if (!trigger.on_frame(text_frame())) state.SkipWithError("on_frame failed");
    }
    check_text(last, state);
}
BENCHMARK(BM_OnFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same work as on_frame, timed per phase (thread CPU time) with the engine
// driven directly.
void BM_OnFrameBreakdown(benchmark::State& state) {
    TessBaseAPI* api = TessBaseAPICreate();
    if (TessBaseAPIInit3(api, tessdata_path().c_str(), "eng") != 0) {
        state.SkipWithError("engine init failed");
        TessBaseAPIDelete(api);
        return;
    }
    double prepare_s = 0, handover_s = 0, get_text_s = 0;
    std::string last;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        auto image = quill::prepare_for_ocr(text_frame(), kRegion, kWhite);
        const double t1 = thread_cpu_seconds();
        const int width = static_cast<int>(image->width);
        TessBaseAPISetImage(api, image->pixels.data(), width, static_cast<int>(image->height), 4, width * 4);
        TessBaseAPISetSourceResolution(api, 96);
        const double t2 = thread_cpu_seconds();
        char* text = TessBaseAPIGetUTF8Text(api);
        const double t3 = thread_cpu_seconds();
        last = text ? text : "";
        TessDeleteText(text);
        prepare_s += t1 - t0;
        handover_s += t2 - t1;
        get_text_s += t3 - t2;
    }
    TessBaseAPIDelete(api);
    check_text(last, state);
    const double n = static_cast<double>(state.iterations());
    const double total = prepare_s + handover_s + get_text_s;
    state.counters["prepare_ms"] = 1e3 * prepare_s / n;
    state.counters["handover_ms"] = 1e3 * handover_s / n;
    state.counters["get_text_ms"] = 1e3 * get_text_s / n;
    state.counters["outside_get_text_share"] = (prepare_s + handover_s) / total;
    state.counters["prepare_share"] = prepare_s / total;
}
BENCHMARK(BM_OnFrameBreakdown)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Image operations alone on the same crop, for the ratio to BM_OnFrame. Arg 1
// observes every step, which converts the whole frame before cropping (the
// debug path); arg 0 is what on_frame does normally.
void BM_PrepareOnly(benchmark::State& state) {
    const quill::PreparationStep observe = [](std::string_view, const quill::PixelImage&) -> quill::Status { return {}; };
    const quill::PreparationStep none;
    const quill::PreparationStep& on_step = state.range(0) ? observe : none;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quill::prepare_for_ocr(text_frame(), kRegion, kWhite, on_step)->pixels.data());
    }
}
BENCHMARK(BM_PrepareOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // libgomp reads its environment when loaded, before main: set it and start over.
    if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
