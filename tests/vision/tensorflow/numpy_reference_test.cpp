// The convolutional saved models of the shared test data, run through our
// runtime and compared with numpy_reference.py: float64 NumPy forward passes
// from weights that script reads itself. Skips without the test data or
// without /usr/bin/python3 with NumPy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "vision/tensorflow/runtime/saved_model.h"
#include "support/temp_dir.h"

namespace quill::tf {
namespace {

struct ReferenceCase {
    std::string name, model, signature, input_key, output_key;
    Shape input_shape, output_shape;
};

Shape parse_shape(const std::string& text) {
    Shape shape;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) shape.push_back(std::stoll(part));
    return shape;
}

template <typename T>
std::vector<T> read_raw(const std::filesystem::path& path, std::int64_t count) {
    std::vector<T> values(static_cast<std::size_t>(count));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    if (!in) values.clear();
    return values;
}

// Runs the script once for all cases; empty `skip` means the files are there.
struct References {
    test::TempDir dir;
    std::vector<ReferenceCase> cases;
    std::string skip;

    References() {
        const auto script = test::source_dir() / "tests" / "vision" / "tensorflow" / "numpy_reference.py";
        if (test::shared_testdata().empty()) {
            skip = "no shared test data";
            return;
        }
        if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) {
            skip = "no /usr/bin/python3 with numpy";
            return;
        }
        const std::string command = "OPENBLAS_NUM_THREADS=1 /usr/bin/python3 '" + script.string() + "' '" +
                                    (test::shared_testdata() / "savedmodels").string() + "' '" + dir.path().string() +
                                    "' >'" + (dir / "log.txt").string() + "' 2>&1";
        if (std::system(command.c_str()) != 0) return;  // no manifest: the test fails and prints the log
        std::ifstream manifest(dir / "manifest.txt");
        for (std::string line; std::getline(manifest, line);) {
            std::stringstream fields(line);
            ReferenceCase c;
            std::string input_shape, output_shape;
            if (fields >> c.name >> c.model >> c.signature >> c.input_key >> c.output_key >> input_shape >> output_shape) {
                c.input_shape = parse_shape(input_shape);
                c.output_shape = parse_shape(output_shape);
                cases.push_back(std::move(c));
            }
        }
    }

    std::string log() const {
        std::ifstream in(dir / "log.txt");
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

const References& references() {
    static const References* refs = new References();
    return *refs;
}

// Allowed |runtime - reference| per case, relative to the largest reference
// magnitude. The runtime sums in float32 (unit roundoff 6e-8) in another order
// than the float64 reference and may fold batch norm into the filters; the
// rounding grows with depth and term count. Measured with folding: 3e-7
// (mobilenet, 28 conv layers then softmax), 1.5e-6 (resnet, 33 conv layers
// with residual sums), 3e-6 (lexci, 17 layers of 576-term sums on 0..255
// inputs). The bounds leave 7x room or more; a real fault is far above them:
// a batch-norm epsilon off by 10x alone moves every case by 1e-2 or more.
const std::map<std::string, double> kRelativeTolerance = {
    {"mobilenet_gesture", 1e-5},
    {"resnet32_cifar", 1e-5},
    {"lexci_fullyconv", 3e-5},
};

TEST(NumpyReference, ConvolutionalModelsMatch) {
    const auto& refs = references();
    if (!refs.skip.empty()) GTEST_SKIP() << refs.skip;
    ASSERT_EQ(refs.cases.size(), kRelativeTolerance.size()) << refs.log();
    for (const auto& c : refs.cases) {
        SCOPED_TRACE(c.name);
        const auto input = read_raw<float>(refs.dir / (c.name + ".input"), num_elements(c.input_shape));
        const auto expected = read_raw<double>(refs.dir / (c.name + ".expected"), num_elements(c.output_shape));
        ASSERT_FALSE(input.empty() || expected.empty());
        ModelOptions options;
        options.signature = c.signature;
        for (int threads : {1, 2}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            options.threads = threads;
            auto model = Model::load((test::shared_testdata() / "savedmodels" / c.model).string(), options);
            ASSERT_TRUE(model) << model.error().message;
            auto out = (*model)->run({{c.input_key, Tensor::from_floats(c.input_shape, input)}}, {c.output_key});
            ASSERT_TRUE(out) << out.error().message;
            const Tensor& y = out->front();
            ASSERT_EQ(y.shape(), c.output_shape);
            double scale = 0, worst = 0;
            std::int64_t worst_at = 0;
            for (double e : expected) scale = std::max(scale, std::abs(e));
            for (std::int64_t i = 0; i < y.size(); ++i) {
                const double error = std::abs(static_cast<double>(y.data<float>()[i]) - expected[static_cast<std::size_t>(i)]);
                if (error > worst) worst = error, worst_at = i;
            }
            EXPECT_LE(worst / scale, kRelativeTolerance.at(c.name))
                << "element " << worst_at << ": " << y.data<float>()[worst_at] << " vs " << expected[static_cast<std::size_t>(worst_at)];
        }
    }
}

}  // namespace
}  // namespace quill::tf
