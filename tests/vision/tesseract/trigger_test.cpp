// The OCR trigger on real rendered text with the real engine: preparation sizes
// and steps, results through the callback, sharing one engine across threads.
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vision/imaging/imaging.h"
#include "ocr_fixture.h"

namespace quill {
namespace {

using test::hud_frame;
using test::shared_engine;
using test::trimmed;
using ::testing::ElementsAre;

// A trigger with a callback that records every result.
struct RecordingTrigger {
    std::shared_ptr<TesseractTrigger> trigger = std::make_shared<TesseractTrigger>();
    std::mutex mutex;
    std::vector<TesseractResult> results;

    // The callback captures `this`, so the object has to stay in place as long as its trigger can
    // fire. The mutex member already rules out copying and moving it.
    RecordingTrigger(std::optional<Crop> crop, std::optional<ThresholdFilter> filter) {
        trigger->engine = shared_engine();
        trigger->crop = crop;
        trigger->threshold_filter = filter;
        trigger->callback = std::make_shared<TesseractCallback>([this](const TesseractResult& result) {
            std::lock_guard lock(mutex);
            results.push_back(result);
        });
    }
};

// The copy shares the pixel buffer with `source`, so giving it a new number does not duplicate the
// image.
Frame frame_with_number(const Frame& source, std::uint64_t frame_num) {
    Frame frame = source;
    frame.frame_num = frame_num;
    frame.timestamp = static_cast<double>(frame_num) / 2.0;
    return frame;
}

TEST(TesseractTriggerTest, ReadsTheTextOfItsRegion) {
    struct Case {
        const char* name;
        Crop crop;
        std::optional<ThresholdFilter> filter;
        const char* text;
    };
    for (const Case& c : {Case{"headshot", test::headshot_crop(), test::kWhiteText, "HEADSHOT"},
                          Case{"round", test::round_crop(), test::kWhiteText, "ROUND 7"},
                          // Without a filter the colour region goes to the engine as it is.
                          Case{"no filter", test::headshot_crop(), std::nullopt, "HEADSHOT"}}) {
        SCOPED_TRACE(c.name);
        RecordingTrigger recording(c.crop, c.filter);
        ASSERT_TRUE(recording.trigger->on_frame(frame_with_number(hud_frame(), 41)));
        // The result has to be there as soon as on_frame returns; the tests rely on this and never
        // wait for the callback.
        ASSERT_EQ(recording.results.size(), 1u);
        EXPECT_EQ(trimmed(recording.results[0].text), c.text);
        EXPECT_EQ(recording.results[0].frame_num, 41u);
        EXPECT_DOUBLE_EQ(recording.results[0].timestamp, 20.5);
    }
}

// Repeats the trigger's work by hand, preparation and then recognition on the same engine, and
// compares the raw strings. The last expectation shows that this text really has white space
// around it; otherwise a trigger that trims its result would pass as well.
TEST(TesseractTriggerTest, PassesTheEnginesTextUnchanged) {
    RecordingTrigger recording(test::headshot_crop(), test::kWhiteText);
    ASSERT_TRUE(recording.trigger->on_frame(hud_frame()));
    auto prepared = prepare_for_ocr(hud_frame(), test::headshot_crop(), test::kWhiteText);
    ASSERT_TRUE(prepared);
    auto direct = shared_engine()->recognise(*prepared);
    ASSERT_TRUE(direct);
    ASSERT_EQ(recording.results.size(), 1u);
    EXPECT_EQ(recording.results[0].text, direct->text);  // trailing line break and all
    EXPECT_NE(recording.results[0].text, trimmed(direct->text));
}

TEST(TesseractTriggerTest, RatesItsReadingWithTheLowestWordConfidence) {
    // Clean rendered text is read with high confidence; the same words cut through
    // their middle (the top half of the letters only) are read, if at all, with far
    // less; a region without text has no confidence.
    Crop top_half = test::round_crop();
    // 80 px become about 36, so the region ends near y 286 while the 40 px text starts at y 270.
    top_half.height_percent /= 2.2;
    struct Case {
        const char* name;
        Crop crop;
        double at_least;
        double below;
    };
    double clean = 0;
    // The upper bound is exclusive, so 1.0001 lets a confidence of exactly 1.0 pass for the clean
    // text.
    for (const Case& c : {Case{"clean", test::round_crop(), 0.85, 1.0001}, Case{"cut", top_half, 0.0, 0.85}}) {
        SCOPED_TRACE(c.name);
        RecordingTrigger recording(c.crop, test::kWhiteText);
        ASSERT_TRUE(recording.trigger->on_frame(hud_frame()));
        ASSERT_EQ(recording.results.size(), 1u);
        const TesseractResult& result = recording.results[0];
        // The cut letters may give no text at all. The confidence is then NaN, which would fail
        // both range checks below, so the case ends here.
        if (trimmed(result.text).empty()) {
            EXPECT_TRUE(std::isnan(result.confidence)) << result.confidence;
            continue;
        }
        EXPECT_GE(result.confidence, c.at_least) << result.text;
        EXPECT_LT(result.confidence, c.below) << result.text;
        if (std::string(c.name) == "clean") clean = result.confidence;
    }
    // `clean` is still 0 if the clean case took the empty-text branch above, so this catches a
    // clean region that was read as nothing.
    EXPECT_GT(clean, 0.0);

    RecordingTrigger empty(test::empty_crop(), test::kWhiteText);
    ASSERT_TRUE(empty.trigger->on_frame(hud_frame()));
    ASSERT_EQ(empty.results.size(), 1u);
    EXPECT_TRUE(std::isnan(empty.results[0].confidence)) << empty.results[0].confidence;
}

TEST(TesseractTriggerTest, EmptyRegionStillDeliversEmptyText) {
    RecordingTrigger recording(test::empty_crop(), test::kWhiteText);
    ASSERT_TRUE(recording.trigger->on_frame(frame_with_number(hud_frame(), 3)));
    ASSERT_EQ(recording.results.size(), 1u);
    // Compared untrimmed: with no text there must be no line break either, and the callback runs
    // all the same.
    EXPECT_EQ(recording.results[0].text, "");
    EXPECT_EQ(recording.results[0].frame_num, 3u);
}

// Only the engine is set here; crop, filter and callback keep their defaults, and on_frame must
// still report success.
TEST(TesseractTriggerTest, WorksWithoutCallbackAndWithoutCrop) {
    auto trigger = std::make_shared<TesseractTrigger>();
    trigger->engine = shared_engine();
    EXPECT_TRUE(trigger->on_frame(hud_frame()));
}

TEST(PrepareForOcrTest, TinyRegionIsScaledThenPadded) {
    // 10 x 5 pixels of a 100 x 50 frame -> 64 x 32 -> 128 x 96 with the margin.
    Frame frame;
    frame.width = 100;
    frame.height = 50;
    frame.pixels = std::make_shared<const PixelBytes>(PixelBytes(100 * 50 * 3, 0));
    // The height of 5 is raised to 32, a factor of 6.4, which takes the width from 10 to 64. A
    // margin of 32 pixels on each side then adds 64 to both.
    auto prepared = prepare_for_ocr(frame, Crop{10, 10, 10, 10}, ThresholdFilter{0, 0, 0, 20});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->width, 128u);
    EXPECT_EQ(prepared->height, 96u);
    // Black pixels matched the black reference: black inside, white margin around.
    EXPECT_EQ(prepared->pixels[(std::size_t{32} * 128 + 32) * 4], 0);
    // The index is (row * width + column) * 4, the red byte of a pixel. Row 31 is the last margin
    // row above the region.
    EXPECT_EQ(prepared->pixels[(std::size_t{31} * 128 + 32) * 4], 255);
    // The region covers columns 32..95 and rows 32..63, so this is the first pixel diagonally past
    // its lower right corner.
    EXPECT_EQ(prepared->pixels[(std::size_t{64} * 128 + 96) * 4], 255);
    // Starting at 3 in steps of 4 visits the alpha bytes: margin and region are both opaque.
    for (std::size_t i = 3; i < prepared->pixels.size(); i += 4) ASSERT_EQ(prepared->pixels[i], 255);
}

TEST(PrepareForOcrTest, ObservedAndUnobservedPreparationAgree) {
    const PreparationStep observe = [](std::string_view, const PixelImage&) -> Status { return {}; };
    // The second crop reaches past the right edge (99 + 5 = 104 percent) and must still be
    // prepared, with or without an observer. The last entry is the whole frame.
    for (const auto& crop : {std::optional<Crop>(test::headshot_crop()), std::optional<Crop>(Crop{99, 0, 5, 5}),
                             std::optional<Crop>()}) {
        auto plain = prepare_for_ocr(hud_frame(), crop, test::kWhiteText);
        auto observed = prepare_for_ocr(hud_frame(), crop, test::kWhiteText, observe);
        ASSERT_TRUE(plain && observed);
        EXPECT_EQ(plain->width, observed->width);
        EXPECT_EQ(plain->height, observed->height);
        EXPECT_EQ(plain->pixels, observed->pixels);
    }
}

// The observer gets a message and the current image after each step, and the Status it returns
// decides whether the preparation goes on.
TEST(PrepareForOcrTest, ReportsEveryStepInOrderAndStopsOnError) {
    std::vector<std::string> messages;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    const PreparationStep record = [&](std::string_view message, const PixelImage& image) -> Status {
        // Stored as a std::string of its own, since the view need not outlive the call.
        messages.emplace_back(message);
        sizes.emplace_back(image.width, image.height);
        return {};
    };
    // The region is 18 pixels high, under 32, so the resize really enlarges it: 32 / 18 = 1.78
    // takes the width from 80 to 142. The filter keeps that size.
    ASSERT_TRUE(prepare_for_ocr(hud_frame(), Crop{10, 80, 12.5, 5}, ThresholdFilter{255, 255, 255, 20}, record));
    // The filter probe picks its images by the beginnings of the crop, resized and filter
    // messages, so a change of wording here has to be made there too.
    EXPECT_THAT(messages,
                ElementsAre("[tesseract] received frame\n",
                            "[tesseract] crop: Some(Crop { left_percent: 10.0, top_percent: 80.0, width_percent: "
                            "12.5, height_percent: 5.0 })\n",
                            "[tesseract] resized\n",
                            "[tesseract] filter: ThresholdFilter { r: 255, g: 255, b: 255, threshold: 20 }\n",
                            "[tesseract] padded (done)\n"));
    // 640 x 360: x 64..144, y 288..306 -> 80 x 18 -> 142 x 32 -> + 64.
    EXPECT_THAT(sizes, ElementsAre(std::pair{640u, 360u}, std::pair{80u, 18u}, std::pair{142u, 32u},
                                   std::pair{142u, 32u}, std::pair{206u, 96u}));

    messages.clear();
    // Without crop and filter their messages are left out, but the resize is reported even though
    // 360 pixels need no enlargement. The filter probe fails if that step is missing.
    ASSERT_TRUE(prepare_for_ocr(hud_frame(), std::nullopt, std::nullopt, record));
    EXPECT_THAT(messages, ElementsAre("[tesseract] received frame\n", "[tesseract] resized\n",
                                      "[tesseract] padded (done)\n"));

    messages.clear();
    const PreparationStep stop_at_resize = [&](std::string_view message, const PixelImage&) -> Status {
        messages.emplace_back(message);
        if (message == "[tesseract] resized\n") return fail("stopped");
        return {};
    };
    auto stopped = prepare_for_ocr(hud_frame(), test::headshot_crop(), test::kWhiteText, stop_at_resize);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "stopped");
    // Received, crop and resized: the error ends the preparation before the filter and the padding
    // are reported.
    EXPECT_EQ(messages.size(), 3u);
}

// Each trigger has its own results and its own text to find, so a mix-up in the shared engine
// would show as the wrong word or a missing result.
TEST(TesseractTriggerTest, TwoTriggersShareOneEngineFromTwoThreads) {
    RecordingTrigger headshot(test::headshot_crop(), test::kWhiteText);
    RecordingTrigger round(test::round_crop(), test::kWhiteText);
    constexpr int kFrames = 6;
    const auto feed = [](RecordingTrigger& recording) {
        for (int i = 0; i < kFrames; ++i) {
            // A failed frame ends the feeding early, and the size checks after the joins then
            // report it.
            if (!recording.trigger->on_frame(frame_with_number(hud_frame(), static_cast<std::uint64_t>(i)))) return;
        }
    };
    // std::thread copies its arguments and a RecordingTrigger cannot be copied, hence std::ref.
    // Both objects outlive the threads because of the joins.
    std::thread first(feed, std::ref(headshot));
    std::thread second(feed, std::ref(round));
    first.join();
    second.join();
    // After the joins nothing writes to the results any more, so they are read without the mutex.
    ASSERT_EQ(headshot.results.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(round.results.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(trimmed(headshot.results[static_cast<std::size_t>(i)].text), "HEADSHOT");
        EXPECT_EQ(trimmed(round.results[static_cast<std::size_t>(i)].text), "ROUND 7");
        // The position equals the frame number only if results arrive in feeding order.
        EXPECT_EQ(round.results[static_cast<std::size_t>(i)].frame_num, static_cast<std::uint64_t>(i));
    }
    EXPECT_TRUE(shared_engine()->has_engine());
}

}  // namespace
}  // namespace quill
