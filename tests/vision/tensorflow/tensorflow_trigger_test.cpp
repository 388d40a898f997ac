// The image-classifier trigger end to end on models from our writer.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "support/model_writer.h"
#include "support/temp_dir.h"
#include "vision/tensorflow/tensorflow_trigger.h"

namespace quill {
namespace {

using RgbAt = std::function<std::array<std::uint8_t, 3>(std::uint32_t x, std::uint32_t y)>;

// Calls rgb once for each pixel, row by row, and packs the three bytes without row padding. The
// frame number 42 and timestamp 21.0 are the same for every frame, so a test can check that they
// reach the result unchanged.
Frame make_frame(std::uint32_t width, std::uint32_t height, const RgbAt& rgb) {
    // The cast comes first so that the whole product is computed in std::size_t and not in 32
    // bits.
    auto pixels = std::make_shared<PixelBytes>(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto c = rgb(x, y);
            // Byte offset of the pixel: in a frame 640 wide, x = 2, y = 1 starts at (640 + 2) * 3
            // = 1926.
            std::copy(c.begin(), c.end(), pixels->begin() + (static_cast<std::size_t>(y) * width + x) * 3);
        }
    return Frame{width, height, pixels, 42, 21.0};
}

const std::array<std::uint8_t, 3> kRed = {255, 0, 0}, kBlue = {0, 0, 255};

// Image -> mean colour [1,3] -> logits (red - blue, blue - red) -> softmax.
// Pure red gives label 0, pure blue label 1, each with 1 / (1 + e^-2).
void write_colour_classifier(const std::filesystem::path& dir) {
    test::ModelWriter w;
    const auto image = w.placeholder("Image", {1, 224, 224, 3});
    // Axes 1 and 2 are height and width, so the average runs over all pixels. Dropping those axes
    // leaves the rank-2 [1, 3] tensor that MatMul needs; keeping them would give [1, 1, 1, 3].
    w.op("mean", "Mean", {image, w.int_constant("axes", {1, 2})}, [](auto& n) { test::ModelWriter::set_bool(n, "keep_dims", false); });
    // Rows are the channels red, green and blue, columns the two labels. A pure red mean (1, 0, 0)
    // picks the first row and gives the logits (1, -1); green has no influence.
    const auto weights = w.variable("dense/kernel", tf::Tensor::from_floats({3, 2}, std::vector<float>{1, -1, 0, 0, -1, 1}));
    w.op("logits", "MatMul", {"mean", weights});
    w.op("biased", "BiasAdd", {"logits", w.variable("dense/bias", tf::Tensor(tf::DType::f32, {2}))});
    w.op("probabilities", "Softmax", {"biased"});
    w.input("Image", image, {1, 224, 224, 3});
    w.output("Confidences", "probabilities");
    ASSERT_TRUE(w.write(dir));
}

// A model whose Confidences are the constant `scores`, whatever the image.
void write_constant_model(const std::filesystem::path& dir, const tf::Tensor& scores,
                          const std::string& input_key = "Image", const std::string& output_key = "Confidences",
                          std::vector<std::string> tags = {"serve"}) {
    test::ModelWriter w;
    // Nothing reads this placeholder, but the trigger refuses a model without an input called
    // "Image", so it has to be declared.
    const auto image = w.placeholder("Image", {1, 224, 224, 3});
    w.constant("scores", scores);
    w.input(input_key, image, {1, 224, 224, 3});
    w.output(output_key, "scores");
    w.tags(std::move(tags));
    ASSERT_TRUE(w.write(dir));
}

// Softmax of two logits that differ by 2, as 1 and -1 do: about 0.8808 for the winning label.
const float kSure = 1.0f / (1.0f + std::exp(-2.0f));

struct Collected {
    std::vector<TensorflowResult> results;
    std::shared_ptr<TensorflowCallback> callback() {
        // The callback keeps a pointer to this object, so a Collected must stay in place and
        // outlive every frame sent to the trigger. The tests declare it before the trigger, which
        // is then destroyed first.
        return std::make_shared<TensorflowCallback>([this](const TensorflowResult& r) { results.push_back(r); });
    }
};

TEST(TensorflowTrigger, ClassifiesRegionsByColour) {
    test::TempDir dir;
    write_colour_classifier(dir.path());
    // Columns 0 to 319 are red and 320 to 639 blue. Crops are percentages in the order left, top,
    // width, height, so {50, 0, 50, 100} is exactly the blue half, and {10, 20, 30, 30} covers
    // columns 64 to 255, all red.
    const Frame frame = make_frame(640, 360, [](auto x, auto) { return x < 320 ? kRed : kBlue; });
    struct Case { std::optional<Crop> crop; std::uint64_t label; };
    const Case cases[] = {
        {Crop{0, 0, 50, 100}, 0},
        {Crop{50, 0, 50, 100}, 1},
        {Crop{10, 20, 30, 30}, 0},
    };
    for (const auto& c : cases) {
        Collected got;
        // The crop is fixed at creation, so each case needs its own trigger; the model directory
        // is shared.
        auto trigger = TensorflowTrigger::create(dir.path().string(), c.crop, got.callback());
        ASSERT_TRUE(trigger) << trigger.error().message;
        ASSERT_TRUE((*trigger)->on_frame(frame));
        // One frame must give exactly one callback, and the result has to be there as soon as
        // on_frame returns.
        ASSERT_EQ(got.results.size(), 1u);
        EXPECT_EQ(got.results[0].prediction.label_index, c.label);
        EXPECT_NEAR(got.results[0].prediction.confidence, kSure, 1e-5f);
        EXPECT_EQ(got.results[0].frame_num, 42u);
        EXPECT_EQ(got.results[0].timestamp, 21.0);
    }
}

TEST(TensorflowTrigger, WideFrameUsesTheCentredSquare) {
    test::TempDir dir;
    write_colour_classifier(dir.path());
    // Blue exactly on columns 420..1499, red outside: only the centred
    // 1080 x 1080 square is pure blue.
    const Frame frame = make_frame(1920, 1080, [](auto x, auto) { return x >= 420 && x < 1500 ? kBlue : kRed; });
    Collected got;
    auto trigger = TensorflowTrigger::create(dir.path().string(), std::nullopt, got.callback(), 2);
    ASSERT_TRUE(trigger) << trigger.error().message;
    ASSERT_TRUE((*trigger)->on_frame(frame));
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_EQ(got.results[0].prediction.label_index, 1u);
    EXPECT_NEAR(got.results[0].prediction.confidence, kSure, 1e-5f);
    // One column of red either side would move the mean colour.
    const auto input = classifier_input(frame, std::nullopt);
    // Steps from pixel to pixel: i is the red value and i + 2 the blue one.
    for (std::int64_t i = 0; i < input.size(); i += 3) {
        ASSERT_EQ(input.data<float>()[i], 0.0f);
        ASSERT_EQ(input.data<float>()[i + 2], 1.0f);
    }
}

TEST(TensorflowTrigger, InputIsBytesOver255) {
    const Frame noise = make_frame(224, 224, [](auto x, auto y) {
        // The casts wrap modulo 256, so x = 40, y = 0 gives a red value of 280 - 256 = 24. Each
        // channel has its own formula, so swapped channels or swapped axes would show up.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y * 3)};
    });
    const auto input = classifier_input(noise, std::nullopt);
    ASSERT_EQ(input.shape(), (tf::Shape{1, 224, 224, 3}));
    // The frame already has the size of the input, so each float must equal its byte divided by
    // 255 exactly, in the same order.
    for (std::size_t k = 0; k < noise.pixels->size(); ++k) {
        ASSERT_EQ(input.data<float>()[k], static_cast<float>((*noise.pixels)[k]) / 255.0f) << "value " << k;  // no resampling
    }
    struct Case { std::uint32_t side; std::uint8_t level; float value; };
    // Sides 224, 500 and 100 cover no scaling, shrinking and enlarging. A flat image must keep its
    // exact value through all three, so the resampling weights may not add even a rounding error.
    for (const auto& c : {Case{224, 0, 0.0f}, Case{224, 255, 1.0f}, Case{500, 0, 0.0f}, Case{100, 255, 1.0f}}) {
        const auto flat = classifier_input(make_frame(c.side, c.side, [&](auto, auto) { return std::array<std::uint8_t, 3>{c.level, c.level, c.level}; }), std::nullopt);
        // 224 * 224 * 3 values.
        ASSERT_EQ(flat.size(), 150528);
        for (float v : flat.floats()) ASSERT_EQ(v, c.value) << c.side;
    }
}

// In {-3, -1, -1, -2} the maximum -1 stands at 1 and 2, and label 2 must win. The all-negative row
// also rules out a search that starts from a best score of 0.
TEST(TensorflowTrigger, ArgMaxTakesTheLastOfEqualScores) {
    struct Case { std::vector<float> scores; std::uint64_t label; float confidence; };
    const Case cases[] = {
        {{0.1f, 0.7f, 0.2f}, 1, 0.7f},
        {{0.5f, 0.5f}, 1, 0.5f},
        {{0.9f}, 0, 0.9f},
        {{-3, -1, -1, -2}, 2, -1},
    };
    for (const auto& c : cases) {
        auto best = best_score(c.scores);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->label_index, c.label);
        EXPECT_EQ(best->confidence, c.confidence);
    }
    // With no scores there is no best one, so the result is empty and not label 0.
    EXPECT_FALSE(best_score({}));

    // The same through a model, with a 2-D output scanned in full.
    test::TempDir dir;
    // Read row by row, the scores are 0.2, 0.5, 0.1, 0.5. The maximum stands at flat positions 1
    // and 3, and the later one wins, so the label is 3; scanning only the first row would give 1.
    write_constant_model(dir.path(), tf::Tensor::from_floats({2, 2}, std::vector<float>{0.2f, 0.5f, 0.1f, 0.5f}));
    Collected got;
    auto trigger = TensorflowTrigger::create(dir.path().string(), std::nullopt, got.callback());
    ASSERT_TRUE(trigger) << trigger.error().message;
    ASSERT_TRUE((*trigger)->on_frame(make_frame(32, 32, [](auto, auto) { return kRed; })));
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_EQ(got.results[0].prediction.label_index, 3u);
    EXPECT_EQ(got.results[0].prediction.confidence, 0.5f);
}

TEST(TensorflowTrigger, LogsLoadingAndTestRun) {
    test::TempDir dir;
    write_colour_classifier(dir.path());
    ::testing::internal::CaptureStdout();
    // Only create runs while stdout is captured, so the test run named in the log must happen
    // inside it, before any frame arrives.
    auto trigger = TensorflowTrigger::create(dir.path().string(), std::nullopt, nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(trigger) << trigger.error().message;
    // MatchesRegex has to match the whole text, so an extra or reordered line fails; only the
    // number of milliseconds may vary.
    EXPECT_THAT(out, ::testing::MatchesRegex("\\[tensorflow\\] Loading saved model\n"
                                             "\\[tensorflow\\] load_tensorflow_model [0-9]+ms\\.\n"
                                             "\\[tensorflow\\] finished test run\n"));
    EXPECT_TRUE((*trigger)->on_frame(make_frame(8, 8, [](auto, auto) { return kBlue; })));  // no callback: fine
}

TEST(TensorflowTrigger, CreateFailsWithTheReason) {
    test::TempDir root;
    const auto floats = tf::Tensor::from_floats({2}, std::vector<float>{0.1f, 0.9f});
    write_constant_model(root / "no_image", floats, "Input");
    write_constant_model(root / "no_confidences", floats, "Image", "Scores");
    write_constant_model(root / "train_tag", floats, "Image", "Confidences", {"train"});
    // The tags must match as a set: a graph tagged both "serve" and "gpu" is refused although it
    // contains "serve".
    write_constant_model(root / "two_tags", floats, "Image", "Confidences", {"serve", "gpu"});
    // A valid model whose output has zero elements, so there is nothing to choose a label from.
    // The fault must surface in create and not at the first frame.
    write_constant_model(root / "empty_output", tf::Tensor(tf::DType::f32, {0}));
    write_constant_model(root / "int_output", tf::Tensor::from_ints(tf::DType::i32, {2}, std::vector<std::int64_t>{1, 2}));
    // The directory has to exist before the stream opens a file in it, as std::ofstream creates no
    // directories.
    std::filesystem::create_directories(root / "garbage");
    { std::ofstream(root / "garbage" / "saved_model.pb") << "not a protocol buffer at all \xff\xff\xff"; }
    {
        test::ModelWriter w;
        const auto image = w.placeholder("Image", {1, 224, 224, 3});
        // Written with matching input and output keys, so the operation is the one reason left for
        // create to refuse the model.
        w.op("y", "ImageProjectiveTransformV3", {image});
        w.input("Image", image, {1, 224, 224, 3});
        w.output("Confidences", "y");
        ASSERT_TRUE(w.write(root / "unknown_op"));
    }
    struct Case { std::string dir; std::string message; };
    const Case cases[] = {
        {"missing", "Saved model directory does not exist"},
        {"garbage", "Not a saved model"},
        {"no_image", "has no input \"Image\""},
        {"no_confidences", "has no output \"Confidences\""},
        {"train_tag", "No meta graph with the tag set { \"serve\" }"},
        {"two_tags", "No meta graph with the tag set { \"serve\" }"},
        {"empty_output", "The model output has no elements"},
        {"int_output", "Requested tensor type does not match actual tensor type: "},
        {"unknown_op", "Unsupported operation 'ImageProjectiveTransformV3'"},
    };
    for (const auto& c : cases) {
        auto trigger = TensorflowTrigger::create((root / c.dir).string(), std::nullopt, nullptr);
        ASSERT_FALSE(trigger) << c.dir;
        EXPECT_THAT(trigger.error().message, ::testing::HasSubstr(c.message)) << c.dir;
    }
    // A directory without saved_model.pb gets its own message, distinct from "garbage", where the
    // file exists but cannot be parsed, and from "missing", where there is no directory.
    std::filesystem::create_directories(root / "empty");
    auto no_pb = TensorflowTrigger::create((root / "empty").string(), std::nullopt, nullptr);
    ASSERT_FALSE(no_pb);
    EXPECT_THAT(no_pb.error().message, ::testing::HasSubstr("no saved_model.pb"));
}

}  // namespace
}  // namespace quill
