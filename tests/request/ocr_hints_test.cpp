// The optional recognition hints of a text trigger: absent, present, and refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/job_request.h"
#include "valid_request.h"

namespace quill {
namespace {

using nlohmann::json;
using ::testing::StartsWith;
using testing::valid_request;

TEST(JobRequestOcrHints, AbsentMeansNoHintsAndPresentIsReadAsIs) {
    json request = valid_request();
    auto without = parse_job_request(request);
    ASSERT_TRUE(without) << without.error().message;
    EXPECT_FALSE(without->triggers[0].ocr);
    EXPECT_FALSE(without->triggers[1].ocr);

    for (const char* layout : {"auto", "line", "word", "block"}) {
        request["triggers"][0]["ocr"] = {{"characters", "0123456789-"}, {"layout", layout}, {"version", 2}};
        auto with = parse_job_request(request);
        ASSERT_TRUE(with) << with.error().message;
        ASSERT_TRUE(with->triggers[0].ocr) << layout;
        EXPECT_EQ(with->triggers[0].ocr->characters, "0123456789-");
        EXPECT_EQ(with->triggers[0].ocr->layout, layout);
        EXPECT_FALSE(with->triggers[1].ocr);
    }
}

TEST(JobRequestOcrHints, RefusedHintsNameTheKey) {
    struct Case {
        json ocr;
        std::string message_start;
    };
    const Case cases[] = {
        {nullptr, "triggers[0].ocr: expected an object, got null"},
        {"digits", "triggers[0].ocr: expected an object"},
        {{{"layout", "line"}}, "missing field triggers[0].ocr.characters"},
        {{{"characters", ""}}, "missing field triggers[0].ocr.layout"},
        {{{"characters", 7}, {"layout", "line"}}, "triggers[0].ocr.characters: expected a string"},
        {{{"characters", ""}, {"layout", nullptr}}, "triggers[0].ocr.layout: expected a string"},
        {{{"characters", ""}, {"layout", "Line"}}, R"(triggers[0].ocr.layout: expected "auto", "line", "word" or "block", got "Line")"},
        {{{"characters", ""}, {"layout", ""}}, "triggers[0].ocr.layout: expected \"auto\""},
    };
    for (const Case& c : cases) {
        json request = valid_request();
        request["triggers"][0]["ocr"] = c.ocr;
        auto config = parse_job_request(request);
        ASSERT_FALSE(config) << c.ocr.dump();
        EXPECT_THAT(config.error().message, StartsWith(c.message_start));
    }
}

}  // namespace
}  // namespace quill
