// Throughput of the region preparation operations on one core. Each group has a
// reference in the same run (a plain RGBA copy of the same pixels) so figures can
// be read as ratios independent of the machine.
#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include "vision/imaging/imaging.h"
#include "vision/imaging/threshold.h"

namespace {

using quill::PixelImage;

// Noise: every pixel a new colour (the threshold's worst case).
PixelImage noise_image(std::uint32_t width, std::uint32_t height) {
    // The fixed seed gives the same pixels on each run, so timings compare across runs. Each
    // channel byte, alpha included, is the low byte of one 32-bit draw.
    PixelImage image;
    image.width = width;
    image.height = height;
    // Widening to size_t first keeps the product out of 32-bit arithmetic; 3840 x 2160 needs
    // 33,177,600 bytes.
    image.pixels.resize(std::size_t{width} * height * 4);
    std::mt19937 rng(42);
    for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(rng());
    return image;
}

// A game HUD-like region: flat background with text-coloured strokes every few
// pixels, so runs of one colour are short but common.
PixelImage hud_image(std::uint32_t width, std::uint32_t height) {
    // Starting from noise sizes the buffer; the loop overwrites red, green and blue, so alpha
    // stays random.
    PixelImage image = noise_image(width, height);
    for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) {
        std::uint8_t* px = image.pixels.data() + i * 4;
        // i counts through the whole image, not per row: pixels 0 and 1 of each seven are stroke,
        // 2 to 6 background. At width 400 the next row starts at 400 % 7 = 1, so strokes slant
        // instead of forming columns.
        const bool stroke = (i % 7) < 2;
        px[0] = stroke ? 250 : 20;
        px[1] = stroke ? 250 : 24;
        // Blue cycles through 30, 31 and 32, so neighbouring background pixels differ and only the
        // stroke pairs repeat a colour.
        px[2] = stroke ? 250 : static_cast<std::uint8_t>(30 + (i % 3));
    }
    return image;
}

void set_pixel_counters(benchmark::State& state, const PixelImage& image) {
    // Call this after the timing loop, when the iteration count is final. The cast comes first so
    // the product is formed in 64 bits.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * image.width * image.height);
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * image.width * image.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void BM_Reference_CopyRgba(benchmark::State& state) {
    const PixelImage image = noise_image(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        // The copy is built inside the loop, so allocating its buffer is part of the reference
        // time.
        PixelImage copy;
        copy.width = image.width;
        copy.height = image.height;
        copy.pixels.resize(image.pixels.size());
        std::memcpy(copy.pixels.data(), image.pixels.data(), image.pixels.size());
        benchmark::DoNotOptimize(copy.pixels.data());
    }
    set_pixel_counters(state, image);
}
// The threshold benchmarks use the same two sizes, so each has a reference of equal pixel count.
BENCHMARK(BM_Reference_CopyRgba)->Args({1920, 1080})->Args({400, 100});

void BM_ApplyThreshold_Noise(benchmark::State& state) {
    const PixelImage image = noise_image(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    // Stroke pixels at 250 lie 5 from this white in each channel, within the 20; the background
    // lies more than 200 away.
    const quill::ThresholdFilter filter{255, 255, 255, 20};
    for (auto _ : state) benchmark::DoNotOptimize(quill::apply_threshold(image, filter).pixels.data());
    set_pixel_counters(state, image);
}
BENCHMARK(BM_ApplyThreshold_Noise)->Args({1920, 1080})->Args({400, 100});

void BM_ApplyThreshold_Hud(benchmark::State& state) {
    const PixelImage image = hud_image(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    const quill::ThresholdFilter filter{255, 255, 255, 20};
    for (auto _ : state) benchmark::DoNotOptimize(quill::apply_threshold(image, filter).pixels.data());
    set_pixel_counters(state, image);
}
BENCHMARK(BM_ApplyThreshold_Hud)->Args({1920, 1080})->Args({400, 100});

void BM_ResizeLanczos_400x100_to_224x224(benchmark::State& state) {
    const PixelImage image = noise_image(400, 100);
    for (auto _ : state) benchmark::DoNotOptimize(quill::resize_lanczos(image, 224, 224).pixels.data());
    // Throughput counts the 50,176 output pixels, not the 40,000 source pixels.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 224 * 224);
}
BENCHMARK(BM_ResizeLanczos_400x100_to_224x224)->Unit(benchmark::kMicrosecond);

void BM_CropPercent_3840x2160(benchmark::State& state) {
    const PixelImage frame = noise_image(3840, 2160);
    // range(0): region width and height in percent.
    const double size = static_cast<double>(state.range(0));
    // The region starts at 10 percent, so 90 is the largest size that still ends inside the frame
    // (10 + 90 = 100).
    const quill::Crop crop{10.0, 10.0, size, size};
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const PixelImage region = quill::crop_percent(frame, crop);
        // Summing the returned dimensions keeps the throughput right however the percentages are
        // rounded to pixels.
        pixels += std::int64_t{region.width} * region.height;
        benchmark::DoNotOptimize(region.pixels.data());
    }
    state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_CropPercent_3840x2160)->Arg(10)->Arg(90)->Unit(benchmark::kMicrosecond);

void BM_FrameToImage_3840x2160(benchmark::State& state) {
    quill::Frame frame;
    frame.width = 3840;
    frame.height = 2160;
    // The noise image and its RGB conversion are made once before the loop, so only frame_to_image
    // is timed.
    frame.pixels = std::make_shared<const quill::PixelBytes>(quill::image_to_rgb(noise_image(3840, 2160)));
    for (auto _ : state) benchmark::DoNotOptimize(quill::frame_to_image(frame).pixels.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3840 * 2160);
}
BENCHMARK(BM_FrameToImage_3840x2160)->Unit(benchmark::kMillisecond);

}  // namespace
