// Real saved models written by TensorFlow 1.7 - 2.14, run through our runtime
// and compared with their published (or independently computed) outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "vision/tensorflow/runtime/saved_model.h"
#include "support/temp_dir.h"

namespace quill::tf {
namespace {

// Runs saved models from the shared test data through Model and checks what comes out. A row of
// the reference table names a model, a signature, feeds and one output; make_feed turns the feeds
// into tensors, and the returned tensor is compared element by element with the expected numbers.
// The other tests cover an argmax, models checked only for shape and well-formed values, load
// errors and feed errors. Each test skips itself when the shared test data path is empty, so a
// machine without the models reports skips and not failures.
std::string model_dir(const std::string& name) {
    return (test::shared_testdata() / "savedmodels" / name).string();
}

struct Feed {
    std::string key;
    Shape shape;
    // Must hold at least one value when the shape has elements, since make_feed takes the index
    // modulo this size.
    std::vector<float> values;  // one value is repeated over the shape
};

Tensor make_feed(const Feed& feed) {
    Tensor t(DType::f32, feed.shape);
    // The modulo cycles the list over the flat tensor. With {0.5, -0.5, 1} and shape {2, 32, 32,
    // 3} the three values line up with the last dimension, so every pixel gets the same triple; a
    // single value fills the whole tensor.
    for (std::int64_t i = 0; i < t.size(); ++i) t.data<float>()[i] = feed.values[static_cast<std::size_t>(i) % feed.values.size()];
    return t;
}

struct ReferenceCase {
    std::string model;
    // Not the same for all rows: the regression model is run through "w" because it has no
    // "serving_default", as LoadFailuresSayWhy checks.
    std::string signature;
    std::vector<Feed> feeds;
    std::string output;
    std::vector<float> expected;  // repeated over the output when shorter
    // Absolute bound for each element. 0 demands equality, which the half-plus-two rows can meet
    // because results such as 3 / 2 + 2 = 3.5 are exact in binary floating point.
    float tolerance;
};

// Tolerances: the references are TensorFlow's own float32 results or float64
// forward passes, printed to 6-8 significant digits. A few float32 roundings
// through a dense network stay below 1e-6; 6-decimal references add 5e-7.
const ReferenceCase kReferenceCases[] = {
    {"cppflow_load_model_tf2.2", "serving_default", {{"input_1", {10, 5}, {1}}}, "dense_1", {0.9522027f}, 1e-6f},
    {"tfserving_half_plus_two_cpu_tf1.14", "serving_default", {{"x", {3, 1}, {2, 3, 4}}}, "y", {3.0f, 3.5f, 4.0f}, 0},
    {"tfserving_half_plus_two_tf2_cpu_tf2.14", "serving_default", {{"x", {1}, {2}}}, "y", {3.0f}, 0},
    {"tfserving_half_plus_two_tf2_cpu_tf2.14", "serving_default", {}, "y", {2.0f}, 0},
    {"cppflow_multi_input_output", "serving_default", {{"my_input_1", {1, 5}, {1}}, {"my_input_2", {1, 5}, {-1}}},
     "my_outputs_1", {0.55275712f}, 1e-6f},
    {"cppflow_multi_input_output", "serving_default", {{"my_input_1", {1, 5}, {1}}, {"my_input_2", {1, 5}, {-1}}},
     "my_outputs_2", {0.48895767f}, 1e-6f},
    {"rust_keras_single_input_saved_model", "serving_default", {{"test_in_input", {1, 5}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}}},
     "test_out", {0.50030788f}, 1e-6f},
    {"rust_keras_multiple_inputs_saved_model", "serving_default",
     {{"test_in1", {1, 5}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}}, {"test_in2", {1, 5}, {0.6f, 0.7f, 0.8f, 0.9f, 0.1f}}},
     "test_out", {0.54010273f}, 1e-6f},
    {"rust_regression_savedmodel_tf2.5", "w", {}, "output", {0.20429754f}, 1e-7f},
    {"kotlindl_mnist_dense_tf2", "serving_default", {{"flatten_2_input", {1, 28, 28}, {0}}}, "dense_5",
     {0.076088f, 0.097410f, 0.106683f, 0.033799f, 0.116828f, 0.229743f, 0.084471f, 0.113275f, 0.068343f, 0.073360f}, 1.5e-6f},
    {"tfnet_simple_model_from_auto_compile_tf2.11", "serving_default", {{"input_1", {1, 28, 28, 1}, {0}}}, "softmax",
     {0.079877f, 0.118605f, 0.093729f, 0.078804f, 0.104025f, 0.153099f, 0.091214f, 0.124302f, 0.066414f, 0.089932f}, 1.5e-6f},
    // All-ones input: logits are sums of 784 and 100 products of size ~10, so
    // float32 accumulation order shows at a few 1e-6 after the softmax.
    {"tfnet_simple_model_from_auto_compile_tf2.11", "serving_default", {{"input_1", {1, 28, 28, 1}, {1}}}, "softmax",
     {0, 0, 0.028759f, 0.275340f, 0, 0.695901f, 0, 0, 0, 0}, 5e-6f},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ReferenceCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.model << " / " << c.output; }

class ReferenceOutputs : public ::testing::TestWithParam<ReferenceCase> {};

// Takes one table row from load to comparison. The ASSERT checks return early, so neither the
// model nor the output is dereferenced after an error.
TEST_P(ReferenceOutputs, MatchTensorflow) {
    if (test::shared_testdata().empty()) GTEST_SKIP() << "no shared test data";
    const auto& c = GetParam();
    ModelOptions options;
    options.signature = c.signature;
    auto model = Model::load(model_dir(c.model), options);
    ASSERT_TRUE(model) << model.error().message;
    std::vector<std::pair<std::string, Tensor>> feeds;
    for (const auto& f : c.feeds) feeds.emplace_back(f.key, make_feed(f));
    // Just one output is requested, which is why front() below is the tensor to compare.
    auto out = (*model)->run(feeds, {c.output});
    ASSERT_TRUE(out) << out.error().message;
    const Tensor& y = out->front();
    ASSERT_EQ(y.dtype(), DType::f32);
    // Larger outputs are fine because the expected values repeat, but a smaller one would leave
    // some of them unchecked. It also rejects an empty output, for which the loop below would pass
    // without comparing anything.
    ASSERT_GE(y.size(), static_cast<std::int64_t>(c.expected.size()));
    for (std::int64_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR(y.data<float>()[i], c.expected[static_cast<std::size_t>(i) % c.expected.size()], c.tolerance) << "element " << i;
    }
}

// GoogleTest numbers the instances by table position, so a row inserted in the middle changes the
// test names of the rows after it.
INSTANTIATE_TEST_SUITE_P(SavedModels, ReferenceOutputs, ::testing::ValuesIn(kReferenceCases));

TEST(SavedModels, MnistDenseOnOnesPicksFive) {
    if (test::shared_testdata().empty()) GTEST_SKIP() << "no shared test data";
    auto model = Model::load(model_dir("kotlindl_mnist_dense_tf2"));
    ASSERT_TRUE(model) << model.error().message;
    // The key inside the Feed stays empty because make_feed reads only the shape and the values;
    // the name that counts is the one paired with the tensor.
    auto out = (*model)->run({{"flatten_2_input", make_feed({"", {1, 28, 28}, {1}})}}, {"dense_5"});
    ASSERT_TRUE(out) << out.error().message;
    auto p = out->front().floats();
    EXPECT_EQ(std::max_element(p.begin(), p.end()) - p.begin(), 5);
    // The argmax alone would accept a narrow win; this also demands a probability of at least
    // about 0.9999 for label 5.
    EXPECT_NEAR(p[5], 1.0f, 1e-4f);
}

// Models without published outputs: they must load (every op on the serving
// path known) and produce well-formed results.
TEST(SavedModels, ConvolutionalModelsRun) {
    if (test::shared_testdata().empty()) GTEST_SKIP() << "no shared test data";
    // The softmax flag marks outputs whose rows must each sum to 1; those cases need a
    // two-dimensional shape of rows by classes.
    struct Case { std::string model; Feed feed; std::string output; Shape shape; bool softmax; };
    const Case cases[] = {
        {"arm_openmv_mobilenet_gesture_tf2.8", {"sequential_input", {1, 160, 120, 1}, {0, 64, 128, 255}}, "model", {1, 5}, true},
        {"stf4j_cifar10_resnet32_tf1.8", {"input", {2, 32, 32, 3}, {0.5f, -0.5f, 1}}, "probabilities", {2, 10}, true},
        {"cppflow_lexci_fullyconv_tf2.8", {"input0", {1, 16, 24, 1}, {0.2f, 0.8f}}, "subtract49", {1, 16, 24, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto model = Model::load(model_dir(c.model));
        ASSERT_TRUE(model) << model.error().message;
        auto out = (*model)->run({{c.feed.key, make_feed(c.feed)}}, {c.output});
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out->front().shape(), c.shape);
        auto v = out->front().floats();
        // Checked before the sums, so that a NaN or infinity is reported as such and not as a
        // wrong total.
        for (float x : v) ASSERT_TRUE(std::isfinite(x));
        if (c.softmax) {
            for (std::int64_t row = 0; row < c.shape[0]; ++row) {
                const auto n = c.shape[1];
                // Each row is summed separately: for shape {2, 10}, row 1 covers elements 10 to
                // 19. The start value 0.0 makes the sum a double; an integer 0 would truncate
                // after every addition.
                EXPECT_NEAR(std::accumulate(v.begin() + row * n, v.begin() + (row + 1) * n, 0.0), 1.0, 1e-5);
            }
        }
    }
}

TEST(SavedModels, LoadFailuresSayWhy) {
    if (test::shared_testdata().empty()) GTEST_SKIP() << "no shared test data";
    // Serves two cases: the directory itself exists but holds no model, while "missing" below it
    // is never created.
    test::TempDir empty;
    struct Case { std::string dir; std::string signature; std::string message; };
    const Case cases[] = {
        {(empty / "missing").string(), "serving_default", "does not exist"},
        {empty.path().string(), "serving_default", "Not a saved model"},
        {model_dir("rust_regression_savedmodel_tf1.7"), "serving_default", "No meta graph with the tag set { \"serve\" }"},
        {model_dir("rust_regression_savedmodel_tf2.5"), "serving_default", "no signature \"serving_default\" (found: __saved_model_init_op, b, train, w)"},
    };
    for (const auto& c : cases) {
        ModelOptions options;
        options.signature = c.signature;
        auto model = Model::load(c.dir, options);
        ASSERT_FALSE(model) << c.dir;
        // Looks for a substring, so the message may carry more detail, such as a path, around the
        // expected text.
        EXPECT_NE(model.error().message.find(c.message), std::string::npos) << model.error().message;
    }
}

// One loaded model takes all four bad runs in turn, so an error must not stop the next call from
// reporting its own cause.
TEST(SavedModels, RunChecksFeeds) {
    if (test::shared_testdata().empty()) GTEST_SKIP() << "no shared test data";
    auto model = Model::load(model_dir("cppflow_load_model_tf2.2"));
    ASSERT_TRUE(model) << model.error().message;
    auto unknown = (*model)->run({{"nope", Tensor(DType::f32, {1, 5})}}, {"dense_1"});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("no input 'nope'"), std::string::npos);
    auto missing = (*model)->run({}, {"dense_1"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("'input_1' was not fed"), std::string::npos);
    // Rank 1 where the reference row feeds rank 2. Only the failure is required here, not its
    // wording.
    auto wrong_rank = (*model)->run({{"input_1", Tensor(DType::f32, {5})}}, {"dense_1"});
    ASSERT_FALSE(wrong_rank);
    // The rank is right but the width is 4, while the reference row for this model feeds 5. The
    // error has to name MatMul, the operation where the sizes clash.
    auto wrong_width = (*model)->run({{"input_1", Tensor(DType::f32, {1, 4})}}, {"dense_1"});
    ASSERT_FALSE(wrong_width);
    EXPECT_NE(wrong_width.error().message.find("MatMul"), std::string::npos) << wrong_width.error().message;
}

}  // namespace
}  // namespace quill::tf
