// Writes small TensorFlow saved models for tests and benchmarks: a TF1-style
// graph (Placeholder, Const, VariableV2 and ops), one meta graph, the signature
// "serving_default", and a variables bundle (index table written with
// leveldb::TableBuilder, snappy blocks, one data shard). Not thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "graph.pb.h"
#include "vision/tensorflow/runtime/tensor.h"

namespace quill::test {

class ModelWriter {
public:
    using AttrSetter = std::function<void(tfproto::NodeDef&)>;

    std::string placeholder(const std::string& name, const tf::Shape& shape);
    std::string constant(const std::string& name, const tf::Tensor& value);
    std::string int_constant(const std::string& name, const std::vector<std::int64_t>& values);
    // A VariableV2 node whose value is stored in the checkpoint under `name`.
    std::string variable(const std::string& name, const tf::Tensor& value);
    // Any op; `dtype` sets attr T (float) unless the op is listed as untyped.
    std::string op(const std::string& name, const std::string& op, const std::vector<std::string>& inputs,
                   const AttrSetter& attrs = {});

    void input(const std::string& key, const std::string& tensor, const tf::Shape& shape);
    void output(const std::string& key, const std::string& tensor);
    void tags(std::vector<std::string> tags) { tags_ = std::move(tags); }

    Status write(const std::filesystem::path& dir) const;

    // Attribute helpers for op().
    static void set_ints(tfproto::NodeDef& node, const std::string& name, const std::vector<std::int64_t>& values);
    static void set_string(tfproto::NodeDef& node, const std::string& name, const std::string& value);
    static void set_float(tfproto::NodeDef& node, const std::string& name, float value);
    static void set_bool(tfproto::NodeDef& node, const std::string& name, bool value);
    static void set_int(tfproto::NodeDef& node, const std::string& name, std::int64_t value);

private:
    tfproto::GraphDef graph_;
    std::map<std::string, tf::Tensor> variables_;
    std::vector<std::pair<std::string, std::pair<std::string, tf::Shape>>> inputs_;
    std::vector<std::pair<std::string, std::string>> outputs_;
    std::vector<std::string> tags_ = {"serve"};
};

// Random normal-ish weights, deterministic per seed.
tf::Tensor random_tensor(const tf::Shape& shape, unsigned seed, float scale = 1.0f);

}  // namespace quill::test
