// Jobs that mix text and classifier triggers: real ffmpeg, Tesseract and a small
// saved model written by the test.
#include "runner/job_runner.h"

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "support/model_writer.h"

namespace quill {
namespace {

// Image -> mean colour -> (red - blue, blue - red) -> softmax: a black region
// scores (0.5, 0.5), which resolves to the last position, label 1.
void write_colour_classifier(const std::filesystem::path& dir) {
    test::ModelWriter w;
    // Batch, height, width and channels. Averaging over axes 1 and 2 without keeping them leaves
    // {1, 3}, the shape that can be multiplied by the 3 by 2 kernel.
    const auto image = w.placeholder("Image", {1, 224, 224, 3});
    w.op("mean", "Mean", {image, w.int_constant("axes", {1, 2})},
         [](auto& n) { test::ModelWriter::set_bool(n, "keep_dims", false); });
    // One row per channel: red (1, -1), green (0, 0), blue (-1, 1). Green has no influence, and
    // equal red and blue give two zero logits, hence 0.5 for both labels.
    const auto weights = w.variable("dense/kernel", tf::Tensor::from_floats({3, 2}, std::vector<float>{1, -1, 0, 0, -1, 1}));
    w.op("logits", "MatMul", {"mean", weights});
    w.op("probabilities", "Softmax", {"logits"});
    w.input("Image", image, {1, 224, 224, 3});
    w.output("Confidences", "probabilities");
    // A fatal assertion needs a function that returns void, so the helper reports its failure here
    // instead of returning a status.
    ASSERT_TRUE(w.write(dir));
}

class ClassifierJob : public testing::Test {
protected:
    void SetUp() override {
        video = test::make_kill_video(dir / "kill.mp4", 3.0).string();
        write_colour_classifier(dir / "model");
        settings.ffmpeg_path = test::bin_dir() / "ffmpeg";
        settings.tessdata_path = test::bin_dir() / "data" / "tessdata";
    }

    nlohmann::json classifier(const std::string& id, const std::string& model_dir) {
        // The expected confidence of exactly 0.5 depends on this region having equal red and blue,
        // as the black background does.
        auto trigger = test::trigger_request(id, "tensorflow", 60, 60, 20, 20);
        trigger["modelDir"] = model_dir;
        trigger["filters"] = nlohmann::json::array();
        return trigger;
    }

    // Declared first and so destroyed last, after the job slot and the settings.
    test::TempDir dir;
    std::string video;
    RunnerSettings settings;
    JobSlot state;
};

TEST_F(ClassifierJob, TextAndClassifierTriggersShareOneEngineAndOneWorkerPerKind) {
    // The classifier stands between the two text triggers, so the text triggers have to share a
    // worker although they are not neighbours in the list.
    auto request = test::job_request(video, {test::kill_trigger(), classifier("dark", (dir / "model").string()),
                                             test::score_trigger()});
    auto config = parse_job_request(request);
    ASSERT_TRUE(config);
    auto sink = std::make_shared<test::RecordingSink>();
    testing::internal::CaptureStdout();
    auto status = start_job(*config, sink, state, settings);
    // The capture ends before the status is checked, because a fatal failure would otherwise leave
    // standard output captured.
    auto out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status) << status.error().message;

    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[tesseract] using datapath"), 1u);
    // Three triggers of two kinds give two workers, while the crop function is logged once per
    // trigger.
    EXPECT_EQ(count("[trigger_thread] Listening for async trigger commands.\n"), 2u);
    EXPECT_EQ(count("Crop function: "), 3u);
    EXPECT_EQ(count("[tensorflow] finished test run\n"), 1u);
    EXPECT_LT(out.find("[main] Stopped tesseract thread\n"), out.find("[main] Stopped tensorflow thread\n"));

    std::size_t classified = 0;
    for (const auto& e : sink->events()) {
        if (e.name != "trigger-run" || e.payload["triggerId"] != "dark") continue;
        ++classified;
        EXPECT_EQ(e.payload["value"], 1);
        EXPECT_DOUBLE_EQ(e.payload["confidence"].get<double>(), 0.5);
        EXPECT_TRUE(e.payload["stats"].is_null());
    }
    // Three seconds of video at two samples per second.
    EXPECT_EQ(classified, 6u);
    EXPECT_EQ(sink->events().back().name, "done");
}

TEST_F(ClassifierJob, ModelThatCannotLoadFailsTheJobBeforeItStarts) {
    auto request = test::job_request(video, {classifier("dark", (dir / "no-model").string())});
    // The missing model directory does not make the request invalid; the failure is expected from
    // start_job, when the model is loaded.
    auto config = parse_job_request(request);
    ASSERT_TRUE(config);
    auto sink = std::make_shared<test::RecordingSink>();
    auto status = start_job(*config, sink, state, settings);
    ASSERT_FALSE(status);
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // loader's own reason open.
    EXPECT_EQ(status.error().message.rfind("able to initialize tensorflow trigger: ", 0), 0u)
        << status.error().message;
    // Not even "done" is sent, unlike for a job that fails after it has started.
    EXPECT_TRUE(sink->events().empty());
}

}  // namespace
}  // namespace quill
