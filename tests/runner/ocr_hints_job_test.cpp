// Recognition hints travel from the job request to the OCR trigger: quilldrake-job
// reads the same region with and without a digits-only character set.
#include <gtest/gtest.h>

#include <sstream>

#include "job_fixture.h"
#include "support/run_process.h"

namespace quill {
namespace {

// The trimmed text of every result of `trigger_id`, in output order.
std::vector<std::string> texts_of(const std::string& out, const std::string& trigger_id) {
    std::vector<std::string> texts;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        auto event = nlohmann::json::parse(line);
        if (event["event"] != "trigger-run" || event["payload"]["triggerId"] != trigger_id) continue;
        std::string text = event["payload"]["value"];
        text.erase(text.find_last_not_of(" \n") + 1);
        texts.push_back(text);
    }
    return texts;
}

TEST(OcrHintsJob, TheRequestsCharacterSetReachesTheEngineForItsTriggerOnly) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 6.0);
    auto digits = test::score_trigger();
    digits["id"] = "digits";
    digits["ocr"] = {{"characters", "0123456789"}, {"layout", "line"}};
    auto request = test::job_request(video.string(), {test::score_trigger(), digits});

    auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // "SCORE 42" is on screen from 4.85 s: the last two samples of each trigger.
    auto plain = texts_of(run.out, "score");
    auto hinted = texts_of(run.out, "digits");
    ASSERT_EQ(plain.size(), 12u);
    ASSERT_EQ(hinted.size(), 12u);
    EXPECT_EQ(plain.back(), "SCORE 42");
    EXPECT_EQ(hinted.back(), "42");
}

// The engine encodes its character list recursively: a list of tens of thousands
// of characters used to end the process with a stack overflow.
TEST(OcrHintsJob, ALongCharacterListIsReadAsItsDifferentCharacters) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 6.0);
    std::string characters;
    while (characters.size() < 60000) characters += "0123456789";
    auto digits = test::score_trigger();
    digits["id"] = "digits";
    digits["ocr"] = {{"characters", characters}, {"layout", "line"}};
    auto request = test::job_request(video.string(), {digits});

    auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto hinted = texts_of(run.out, "digits");
    ASSERT_EQ(hinted.size(), 12u);
    EXPECT_EQ(hinted.back(), "42");
}

}  // namespace
}  // namespace quill
