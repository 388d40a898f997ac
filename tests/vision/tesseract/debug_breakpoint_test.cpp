// Debug mode end to end in a child process: each preparation step is announced,
// saved as debug-image.bmp beside the executable and waits for Enter.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using ::testing::HasSubstr;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(DebugBreakpointTest, StopsAtEveryStepAndSavesTheImage) {
    const auto probe = test::bin_dir() / "tesseract_debug_probe";
    const auto image = test::bin_dir() / "debug-image.bmp";
    std::filesystem::remove(image);

    const auto outcome = test::run_process(probe, {}, "\n\n\n\n\n", std::chrono::seconds(60));
    ASSERT_FALSE(outcome.timed_out);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string steps[] = {
        "[tesseract] received frame\n",
        "[tesseract] crop: Some(Crop { left_percent: 10.0, top_percent: 10.0, width_percent: 50.0, "
        "height_percent: 50.0 })\n",
        "[tesseract] resized\n",
        "[tesseract] filter: ThresholdFilter { r: 255, g: 255, b: 255, threshold: 20 }\n",
        "[tesseract] padded (done)\n",
    };
    const std::string saved = "[debug] Preview image saved to " + image.string() +
                              "\n[debug] Press any key to continue...\n";
    std::size_t position = 0;
    for (const auto& step : steps) {
        const auto at = outcome.out.find(step + saved, position);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << step << "\n" << outcome.out;
        position = at + step.size();
    }
    EXPECT_EQ(count(outcome.out, saved), 5u);
    EXPECT_THAT(outcome.out, HasSubstr("[probe] text=[]\n"));

    // The last image is the padded one: 60 x 32 region (upscaled to 60x... ) in a
    // 32-pixel border, as a BMP.
    std::ifstream in(image, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
}

TEST(DebugBreakpointTest, EndOfInputContinuesInsteadOfHanging) {
    const auto outcome = test::run_process(test::bin_dir() / "tesseract_debug_probe", {}, "", std::chrono::seconds(60));
    ASSERT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(count(outcome.out, "[debug] Press any key to continue...\n"), 5u);
}

}  // namespace
}  // namespace quill
