// A TensorFlow saved model loaded for one signature and ready to run.
//
// load() reads saved_model.pb, takes the meta graph whose tag set is exactly
// `tags`, reads the signature's variables from variables/ and builds every
// output of the signature; an op the runtime does not know fails the load with
// its name. run() is const and keeps no state between calls: several threads
// may run one Model at once (kernels share the model's worker threads).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "vision/tensorflow/runtime/graph.h"
#include "vision/tensorflow/runtime/tensor.h"
#include "vision/tensorflow/runtime/thread_pool.h"

namespace quill::tf {

struct ModelOptions {
    std::set<std::string> tags = {"serve"};
    std::string signature = "serving_default";
    int threads = 1;  // kernel threads per run, counting the caller
};

struct TensorSpec {
    std::string key;          // signature key, e.g. "Image"
    std::string tensor_name;  // graph tensor, e.g. "serving_default_Image:0"
    DType dtype = DType::f32;
    bool known_rank = false;
    Shape shape;              // -1 for unknown sizes
};

class Model {
public:
    static Result<std::shared_ptr<const Model>> load(const std::string& dir, const ModelOptions& options = {});

    const std::vector<TensorSpec>& inputs() const { return inputs_; }
    const std::vector<TensorSpec>& outputs() const { return outputs_; }
    const TensorSpec* input(const std::string& key) const;
    const TensorSpec* output(const std::string& key) const;

    // Feeds tensors by input key and returns the outputs named by `fetch_keys`
    // in that order. Inputs with a default may be left out.
    Result<std::vector<Tensor>> run(const std::vector<std::pair<std::string, Tensor>>& feeds,
                                    const std::vector<std::string>& fetch_keys) const;

    explicit Model(int threads) : pool_(threads) {}

private:
    std::vector<TensorSpec> inputs_;
    std::vector<TensorSpec> outputs_;
    Graph graph_;
    std::vector<int> feed_nodes_;
    std::vector<Endpoint> fetch_points_;
    ThreadPool pool_;
};

}  // namespace quill::tf
