// Requests the parser refuses, and what their errors say.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/job_request.h"
#include "valid_request.h"

namespace quill {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::kUnknownKey;
using testing::valid_request;

// Holds one key in two spellings, built side by side during the walk: the pointer is used to
// remove the key from a request, the path to predict the error text.
struct KeyLocation {
    json::json_pointer pointer;
    std::string path;  // as error messages write it: "triggers[0].parser._type"
};

// Every key of every object in `node`, depth first, except the ignored unknown key.
void collect_keys(const json& node, const json::json_pointer& pointer, const std::string& path,
                  std::vector<KeyLocation>& out) {
    // Strings, numbers, booleans and nulls match neither branch, which ends the recursion; their
    // keys were already recorded by the object that holds them.
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            // Skipped before it is recorded, since a request without this key is still accepted
            // and would break the missing-key test.
            if (key == kUnknownKey) continue;
            // The path is empty only at the root, where a joining dot would give ".triggers"
            // instead of "triggers".
            const std::string key_path = path.empty() ? key : path + "." + key;
            // Recorded before descending, so a key that holds an object counts as well as the keys
            // inside it: cropFunction is one of its trigger's 9 and adds 8 more.
            out.push_back({pointer / key, key_path});
            collect_keys(value, pointer / key, key_path, out);
        }
    } else if (node.is_array()) {
        // Elements get no entry of their own, because only keys can be missing. The index goes
        // into both spellings, "/triggers/0" and "triggers[0]", and an empty list adds nothing.
        for (std::size_t i = 0; i < node.size(); ++i) {
            collect_keys(node[i], pointer / i, path + "[" + std::to_string(i) + "]", out);
        }
    }
}

// Removes one key at a time from the valid request. The fixed count guards the loop: a walk that
// found too few keys would otherwise pass unnoticed. A new field in the valid request changes the
// sum.
TEST(JobRequestRefusal, EveryMissingKeyAtEveryLevelIsNamed) {
    const json request = valid_request();
    std::vector<KeyLocation> keys;
    collect_keys(request, json::json_pointer(), "", keys);
    // JobRequest 7; text trigger 9 + crop 8 + filter 4 + parser 2 + child 4 + child parser 2;
    // classifier trigger 9 + crop 8 + parser 2.
    ASSERT_EQ(keys.size(), 55u);

    for (const KeyLocation& key : keys) {
        // A fresh copy for each key, so exactly one is missing and the message can name no other.
        json incomplete = request;
        // The key is erased by name from the object that holds it. For a top-level key the parent
        // pointer is empty and resolves to the whole request.
        incomplete[key.pointer.parent_pointer()].erase(key.pointer.back());
        auto config = parse_job_request(incomplete);
        ASSERT_FALSE(config) << "accepted without " << key.path;
        EXPECT_EQ(config.error().message, "missing field " + key.path);
    }
}

TEST(JobRequestRefusal, UnknownKeysAreIgnored) {
    json request = valid_request();
    // Null is refused for known keys such as outputFolder, so this also shows that an unknown
    // key's value is not checked.
    request["triggers"][0]["cropFunction"]["anchor"] = nullptr;
    request["triggers"][1]["parser"]["clipCondition"] = {{"when", "increase"}};
    EXPECT_TRUE(parse_job_request(request));
}

// One value of the valid request replaced by one the parser must refuse.
struct RefusedValue {
    std::string name;
    std::string pointer;
    std::string value_json;  // the replacement as JSON text, so 1920.0 stays a float
    // Only the start is compared, so an entry may stop before the "got ..." part where that
    // wording doesn't matter.
    std::string message_start;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedValue. Without it a failure would print the struct's raw bytes.
void PrintTo(const RefusedValue& value, std::ostream* out) { *out << value.name; }

class JobRequestRefusedValue : public ::testing::TestWithParam<RefusedValue> {};

TEST_P(JobRequestRefusedValue, ErrorNamesKeyAndExpectedType) {
    json request = valid_request();
    // Indexing with a pointer creates a key that is absent instead of failing, so a misspelt
    // pointer in the table shows up as an accepted request.
    request[json::json_pointer(GetParam().pointer)] = json::parse(GetParam().value_json);
    auto config = parse_job_request(request);
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error().message, StartsWith(GetParam().message_start));
}

// The limits are probed one step outside: 4294967296 is 2^32, 18446744073709551616 is 2^64, and
// 256 is one more than 8 bits hold. 1920.0 and 3.0 are refused although their values are whole,
// because they are written as floats. AdaptiveWithoutItsKeys changes only the kind, so the filter
// keeps its colour keys and "text" is the first one found missing.
const RefusedValue kRefusedValues[] = {
    {"TextAsNumber", "/inputVideo", "5", "inputVideo: expected a string"},
    {"TextNull", "/outputFolder", "null", "outputFolder: expected a string, got null"},
    {"U32WithFraction", "/videoWidth", "1920.0", "videoWidth: expected an unsigned 32-bit integer, got 1920.0"},
    {"U32WithExponent", "/videoHeight", "1e3", "videoHeight: expected an unsigned 32-bit integer"},
    {"U32Negative", "/videoWidth", "-1", "videoWidth: expected an unsigned 32-bit integer, got -1"},
    {"U32TooLarge", "/videoWidth", "4294967296", "videoWidth: expected an unsigned 32-bit integer"},
    {"U32BeyondU64", "/videoWidth", "18446744073709551616", "videoWidth: expected an unsigned 32-bit integer"},
    {"U32AsText", "/videoHeight", "\"1080\"", "videoHeight: expected an unsigned 32-bit integer, got string"},
    {"U32Null", "/triggers/1/matchesRequired", "null", "triggers[1].matchesRequired: expected an unsigned 32-bit"},
    {"U32Boolean", "/triggers/0/cropFunction/x", "true", "triggers[0].cropFunction.x: expected an unsigned 32-bit"},
    {"FloatAsText", "/triggers/1/cropFunction/xPercent", "\"10\"",
     "triggers[1].cropFunction.xPercent: expected a number"},
    {"FloatNull", "/samplesPerSecond", "null", "samplesPerSecond: expected a number, got null"},
    {"U8TooLarge", "/triggers/0/filters/0/r", "256", "triggers[0].filters[0].r: expected an unsigned 8-bit integer"},
    {"U8Negative", "/triggers/0/filters/0/g", "-1", "triggers[0].filters[0].g: expected an unsigned 8-bit integer"},
    {"U8WithFraction", "/triggers/0/filters/0/b", "3.0", "triggers[0].filters[0].b: expected an unsigned 8-bit"},
    {"FilterKindUnknown", "/triggers/0/filters/0/_type", "\"blur\"",
     "triggers[0].filters[0]._type: unknown filter kind \"blur\" (expected \"threshold\" or \"adaptive\")"},
    {"AdaptiveWithoutItsKeys", "/triggers/0/filters/0/_type", "\"adaptive\"", "missing field triggers[0].filters[0].text"},
    {"AdaptiveTextUnknown", "/triggers/0/filters/0",
     R"({"_type":"adaptive","text":"brighter","method":"sauvola","windowPercent":100,"k":0.2})",
     "triggers[0].filters[0].text: expected \"lighter\" or \"darker\", got \"brighter\""},
    {"AdaptiveMethodUnknown", "/triggers/0/filters/0",
     R"({"_type":"adaptive","text":"lighter","method":"niblack","windowPercent":100,"k":0.2})",
     "triggers[0].filters[0].method: expected \"sauvola\" or \"otsu\", got \"niblack\""},
    {"AdaptiveWindowZero", "/triggers/0/filters/0",
     R"({"_type":"adaptive","text":"lighter","method":"sauvola","windowPercent":0,"k":0.2})",
     "triggers[0].filters[0].windowPercent: expected a number above 0, got 0.0"},
    {"AdaptiveKAboveOne", "/triggers/0/filters/0",
     R"({"_type":"adaptive","text":"lighter","method":"sauvola","windowPercent":50,"k":1.5})",
     "triggers[0].filters[0].k: expected a number from 0 to 1, got 1.5"},
    {"ChildU32WithFraction", "/triggers/0/children/0/matchesRequired", "1.5",
     "triggers[0].children[0].matchesRequired: expected an unsigned 32-bit integer"},
    {"BooleanAsNumber", "/saveScreenshots", "1", "saveScreenshots: expected a boolean"},
    {"BooleanAsText", "/triggers/1/debug", "\"true\"", "triggers[1].debug: expected a boolean"},
    {"ListAsObject", "/triggers", "{}", "triggers: expected an array, got object"},
    {"ListNull", "/triggers/0/children", "null", "triggers[0].children: expected an array"},
    {"RecordAsNumber", "/triggers/0", "5", "triggers[0]: expected an object"},
    {"RecordAsText", "/triggers/0/parser", "\"regex\"", "triggers[0].parser: expected an object"},
    {"RecordNull", "/triggers/1/cropFunction", "null", "triggers[1].cropFunction: expected an object, got null"},
    {"ListElementNull", "/triggers/0/filters/0", "null", "triggers[0].filters[0]: expected an object"},
    {"NestedTextNull", "/triggers/0/children/0/parser/_type", "null",
     "triggers[0].children[0].parser._type: expected a string"},
    {"RegexAsNumber", "/triggers/0/parser/regex", "1", "triggers[0].parser.regex: expected a string"},
};

// The entry's name becomes the end of the test's name, so it must be unique and use only letters
// and digits. A new table entry becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(Values, JobRequestRefusedValue, ::testing::ValuesIn(kRefusedValues),
                         [](const auto& test_case) { return test_case.param.name; });

TEST(JobRequestRefusal, RequestThatIsNotAnObject) {
    // All three are well-formed JSON, so the refusal comes from the parser's check of the
    // outermost value and not from reading the text.
    for (const char* text : {"[]", "null", "\"config\""}) {
        auto config = parse_job_request(json::parse(text));
        ASSERT_FALSE(config) << text;
        EXPECT_THAT(config.error().message, HasSubstr("expected an object")) << text;
    }
}

// Patterns the compiler refuses: the error gives the key, the compiler's message and
// the offset where it stopped.
struct BadPattern {
    std::string pointer;
    std::string pattern;
    // The same key as the pointer, in the spelling of the error message.
    std::string path;
    std::string compiler_message;
    std::string offset;
};

TEST(JobRequestRefusal, RegexThatDoesNotCompile) {
    // Offsets count from the start of the whole pattern, including the 6 characters of "(?ims)".
    // "(?ims)[a-" fails at its end, 6 + 3 = 9; "(?ims)a{2,1}" stops at 11, after the 1 and before
    // the closing brace.
    const BadPattern patterns[] = {
        {"/triggers/0/parser/regex", "(", "triggers[0].parser.regex", "missing closing parenthesis", "offset 1"},
        {"/triggers/0/children/0/parser/regex", "(?ims)[a-", "triggers[0].children[0].parser.regex",
         "missing terminating ]", "offset 9"},
        {"/triggers/1/parser/regex", "(?ims)a{2,1}", "triggers[1].parser.regex", "out of order", "offset 11"},
    };
    for (const BadPattern& bad : patterns) {
        json request = valid_request();
        // The replacement is still a string, so it passes the type check and can only fail when
        // the pattern is compiled.
        request[json::json_pointer(bad.pointer)] = bad.pattern;
        auto config = parse_job_request(request);
        ASSERT_FALSE(config) << bad.pattern;
        EXPECT_THAT(config.error().message, StartsWith(bad.path + ": "));
        EXPECT_THAT(config.error().message, HasSubstr(bad.compiler_message));
        EXPECT_THAT(config.error().message, HasSubstr(bad.offset));
    }
}

// Plants three problems and expects only the one in the first trigger. It comes before the second
// trigger's null and before saveScreenshots, which is read after the triggers. That is not the
// alphabetical order in which the JSON library stores keys, where saveScreenshots would come
// first.
TEST(JobRequestRefusal, FirstProblemInKeyOrderIsReported) {
    json request = valid_request();
    request["triggers"][1]["debug"] = nullptr;
    request["triggers"][0].erase("cropFunction");
    request.erase("saveScreenshots");
    auto config = parse_job_request(request);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message, "missing field triggers[0].cropFunction");
}

}  // namespace
}  // namespace quill
