// Requests the parser accepts, and what it reads out of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "request/job_request.h"
#include "valid_request.h"

namespace quill {
namespace {

using nlohmann::json;
using testing::valid_request;

TEST(JobRequestParse, ReadsEveryFieldOfACompleteRequest) {
    auto config = parse_job_request(valid_request());
    ASSERT_TRUE(config) << config.error().message;

    EXPECT_EQ(config->input_video, "/home/u/Videos/match 1.mp4");
    EXPECT_EQ(config->output_folder, "/home/u/Videos/clips/");
    EXPECT_EQ(config->video_width, 1920u);
    EXPECT_EQ(config->video_height, 1080u);
    EXPECT_EQ(config->samples_per_second, 2.0);
    EXPECT_TRUE(config->save_screenshots);
    // An ASSERT, because the indexing below would read past the end if a trigger were missing.
    ASSERT_EQ(config->triggers.size(), 2u);

    const TriggerRequest& text = config->triggers[0];
    EXPECT_EQ(text.id, "kill");
    EXPECT_EQ(text.ai, "tesseract");
    EXPECT_EQ(text.model_dir, "");
    EXPECT_EQ(text.matches_required, 2u);
    EXPECT_FALSE(text.debug);
    const CropFunction& crop = text.crop_function;
    // The pixel and percentage values are read from separate keys, with neither computed from the
    // other: a height of 54 out of 1080 would be 5 percent, but 5.5 is expected.
    EXPECT_EQ(crop.x, 870u);
    EXPECT_EQ(crop.y, 756u);
    EXPECT_EQ(crop.width, 180u);
    EXPECT_EQ(crop.height, 54u);
    EXPECT_EQ(crop.x_percent, 45.3125);
    EXPECT_EQ(crop.y_percent, 70.0);
    EXPECT_EQ(crop.width_percent, 9.375);
    EXPECT_EQ(crop.height_percent, 5.5);
    ASSERT_EQ(text.filters.size(), 1u);
    EXPECT_EQ(text.filters[0].r, 255);
    EXPECT_EQ(text.filters[0].g, 40);
    EXPECT_EQ(text.filters[0].b, 0);
    EXPECT_EQ(text.filters[0].threshold, 42.5);
    EXPECT_EQ(text.parser.parser_type, "regex");
    // Patterns are kept as text, with the leading flag group still in place.
    EXPECT_EQ(text.parser.regex, "(?ims)kill");
    ASSERT_EQ(text.children.size(), 1u);
    EXPECT_EQ(text.children[0].id, "streak");
    EXPECT_EQ(text.children[0].title, "Kill streak");
    EXPECT_EQ(text.children[0].parser.parser_type, "stat-tracker");
    EXPECT_EQ(text.children[0].parser.regex, "(?ims)(\\d+) kills");
    EXPECT_EQ(text.children[0].matches_required, 3u);

    // The second trigger covers the opposite choices: a model folder, debug on, no filters, no
    // children, and a parser of type "none" with an empty pattern.
    const TriggerRequest& classifier = config->triggers[1];
    EXPECT_EQ(classifier.id, "victory");
    EXPECT_EQ(classifier.ai, "tensorflow");
    EXPECT_EQ(classifier.model_dir, "/models/victory");
    EXPECT_EQ(classifier.matches_required, 1u);
    EXPECT_TRUE(classifier.debug);
    EXPECT_EQ(classifier.crop_function.x_percent, 25.0);
    EXPECT_EQ(classifier.crop_function.y_percent, 12.5);
    EXPECT_EQ(classifier.crop_function.width_percent, 50.0);
    EXPECT_EQ(classifier.crop_function.height_percent, 75.25);
    EXPECT_TRUE(classifier.filters.empty());
    EXPECT_EQ(classifier.parser.parser_type, "none");
    EXPECT_EQ(classifier.parser.regex, "");
    EXPECT_TRUE(classifier.children.empty());
}

// One value of the valid request replaced by another the parser must accept.
struct AcceptedValue {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits (or underscores), as GoogleTest requires.
    std::string name;
    // A JSON Pointer into the valid request; "/triggers/0/filters/0" replaces the whole first
    // filter, keys and all.
    std::string pointer;
    json value;
    // Gets the whole parsed request and looks up the changed field itself, since each row changes
    // a different one.
    std::function<void(const JobRequest&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const AcceptedValue& value, std::ostream* out) { *out << value.name; }

class JobRequestAcceptedValue : public ::testing::TestWithParam<AcceptedValue> {};

TEST_P(JobRequestAcceptedValue, Parses) {
    json request = valid_request();
    // On a mutable value this operator creates a missing member instead of failing. A misspelt
    // pointer would therefore add an unknown key and leave the real field alone, which only
    // `check` can notice.
    request[json::json_pointer(GetParam().pointer)] = GetParam().value;
    auto config = parse_job_request(request);
    // Must stop here on failure, because the next line dereferences the result.
    ASSERT_TRUE(config) << config.error().message;
    GetParam().check(*config);
}

// How a value is built matters: nlohmann's parser stores "2" as unsigned, "-3" as signed and "2.5"
// as floating point, and the reader has to take each kind where it fits. 4294967295 and 255 are
// the largest values of 32 and 8 unsigned bits, so they show that the top of each range is
// accepted.
const AcceptedValue kAcceptedValues[] = {
    {"SamplesPerSecondInteger", "/samplesPerSecond", json::parse("2"),
     [](const JobRequest& c) { EXPECT_EQ(c.samples_per_second, 2.0); }},
    {"SamplesPerSecondFraction", "/samplesPerSecond", json::parse("2.5"),
     [](const JobRequest& c) { EXPECT_EQ(c.samples_per_second, 2.5); }},
    {"FloatFromNegativeInteger", "/triggers/0/filters/0/threshold", json::parse("-3"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].filters[0].threshold, -3.0); }},
    {"FloatWithExponent", "/triggers/0/cropFunction/xPercent", json::parse("1.5e1"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].crop_function.x_percent, 15.0); }},
    // Values built in code rather than read from text are signed integers.
    {"SignedIntegerValue", "/videoWidth", json(std::int64_t{1920}),
     [](const JobRequest& c) { EXPECT_EQ(c.video_width, 1920u); }},
    {"Unsigned32Zero", "/videoHeight", json::parse("0"), [](const JobRequest& c) { EXPECT_EQ(c.video_height, 0u); }},
    {"Unsigned32Max", "/triggers/0/cropFunction/width", json::parse("4294967295"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].crop_function.width, 4294967295u); }},
    {"Unsigned8Max", "/triggers/0/filters/0/g", json::parse("255"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].filters[0].g, 255); }},
    {"ThresholdFilterNamed", "/triggers/0/filters/0",
     json::parse(R"({"_type":"threshold","r":1,"g":2,"b":3,"threshold":4})"),
     [](const JobRequest& c) {
         // The type is given by name here, and the colour keys are read just as they are without
         // `_type`.
         EXPECT_EQ(c.triggers[0].filters[0].type, "threshold");
         EXPECT_EQ(c.triggers[0].filters[0].b, 3);
     }},
    // The adaptive threshold needs none of the colour filter's keys.
    {"AdaptiveFilter", "/triggers/0/filters/0",
     json::parse(R"({"_type":"adaptive","text":"darker","method":"otsu","windowPercent":80,"k":0})"),
     [](const JobRequest& c) {
         // The whole filter was replaced, so no r, g, b or threshold is left to fall back on. 80
         // and 0 are written as integers and must arrive as doubles.
         const FilterFunction& f = c.triggers[0].filters[0];
         EXPECT_EQ(f.type, "adaptive");
         EXPECT_EQ(f.text, "darker");
         EXPECT_EQ(f.method, "otsu");
         EXPECT_EQ(f.window_percent, 80.0);
         EXPECT_EQ(f.k, 0.0);
     }},
    {"EmptyTriggerList", "/triggers", json::array(), [](const JobRequest& c) { EXPECT_TRUE(c.triggers.empty()); }},
    {"EmptyRegex", "/triggers/0/parser/regex", json(""),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].parser.regex, ""); }},
    {"InlineFlagsRegex", "/triggers/0/children/0/parser/regex", json("(?ims)kill"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].children[0].parser.regex, "(?ims)kill"); }},
    {"UnicodeRegex", "/triggers/0/parser/regex", json("(?ims)élimin[ée]"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].parser.regex, "(?ims)élimin[ée]"); }},
    // The interface's patterns follow the ECMAScript grammar, which has \u escapes.
    {"EcmaScriptUnicodeEscape", "/triggers/0/parser/regex", json("(?ims)caf\\u00e9|\\u{1F600}"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].parser.regex, "(?ims)caf\\u00e9|\\u{1F600}"); }},
    // Unsupported recognisers are the runner's to refuse.
    {"ScreenshotAi", "/triggers/1/ai", json("screenshot"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[1].ai, "screenshot"); }},
    {"ImageAverageAi", "/triggers/0/ai", json("image-average"),
     [](const JobRequest& c) { EXPECT_EQ(c.triggers[0].ai, "image-average"); }},
};

// The last argument names each case after its row instead of its index, as in
// Values/JobRequestAcceptedValue.Parses/EmptyRegex, so one row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Values, JobRequestAcceptedValue, ::testing::ValuesIn(kAcceptedValues),
                         [](const auto& test_case) { return test_case.param.name; });

TEST(JobRequestParse, ReadsJsonText) {
    // Goes through the text entry point with the same request written out as JSON. Two values are
    // enough to show that it arrives, since the fields are checked one by one above.
    auto config = parse_job_request_text(valid_request().dump());
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->input_video, "/home/u/Videos/match 1.mp4");
    EXPECT_EQ(config->triggers.size(), 2u);
}

TEST(JobRequestParse, FastDecodeIsTheOneOptionalKey) {
    // Both members are optional for different reasons: an empty `value` leaves the key out, while
    // an empty `read` means the parser must refuse. An absent key reads as true, but an explicit
    // null is refused, as is 1, so numbers do not stand in for booleans.
    const struct {
        std::optional<json> value;
        std::optional<bool> read;  // nothing: refused
    } cases[] = {{std::nullopt, true}, {json(true), true}, {json(false), false}, {json(1), std::nullopt},
                 {json(nullptr), std::nullopt}};
    for (const auto& c : cases) {
        json request = valid_request();
        if (c.value) request["fastDecode"] = *c.value;
        auto config = parse_job_request(request);
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        if (c.read) {
            ASSERT_TRUE(config) << config.error().message;
            EXPECT_EQ(config->fast_decode, *c.read);
        } else {
            ASSERT_FALSE(config);
            // `rfind` with position 0 is a starts-with test, so the rest of the message is free to
            // vary.
            EXPECT_EQ(config.error().message.rfind("fastDecode: expected a boolean", 0), 0u) << config.error().message;
        }
    }
}

TEST(JobRequestParse, RefusesTextThatIsNotJson) {
    // Empty text, a cut-off object and a missing value are syntax errors. 1e400 is well-formed
    // JSON but too large for a double, which nlohmann reports as an out-of-range error rather than
    // a parse error; it must end in the same message and not escape as an exception.
    for (const char* text : {"", "{", "{\"inputVideo\": }", "{\"videoWidth\": 1e400}"}) {
        auto config = parse_job_request_text(text);
        ASSERT_FALSE(config) << text;
        EXPECT_NE(config.error().message.find("not valid JSON"), std::string::npos) << config.error().message;
    }
}

}  // namespace
}  // namespace quill
