// The kernel interface of the saved-model runtime.
//
// A KernelFactory reads a node's attributes once, at load time, and returns the
// Kernel, or an Error that names the node and the problem. A Kernel is a pure
// function of its inputs: it may run on several threads at once, never writes
// into an input, and reports bad input shapes as Errors.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "graph.pb.h"
#include "vision/tensorflow/runtime/tensor.h"
#include "vision/tensorflow/runtime/thread_pool.h"

namespace quill::tf {

struct KernelContext {
    const ThreadPool& pool;
};

using Inputs = std::span<const Tensor* const>;
using Outputs = std::vector<Tensor>;
using Kernel = std::function<Status(const KernelContext&, Inputs, Outputs&)>;

// Typed access to a node's attributes; errors name the node.
class NodeAttrs {
public:
    NodeAttrs(const tfproto::NodeDef& node) : node_(node) {}

    const std::string& node_name() const { return node_.name(); }
    const std::string& op() const { return node_.op(); }
    const tfproto::AttrValue* find(const std::string& name) const;

    std::int64_t get_int(const std::string& name, std::int64_t fallback) const;
    float get_float(const std::string& name, float fallback) const;
    bool get_bool(const std::string& name, bool fallback) const;
    std::string get_string(const std::string& name, const std::string& fallback) const;
    std::vector<std::int64_t> get_ints(const std::string& name) const;
    Result<DType> get_type(const std::string& name) const;

    Error error(const std::string& what) const;

private:
    const tfproto::NodeDef& node_;
};

using KernelFactory = std::function<Result<Kernel>(const NodeAttrs&)>;

struct OpSpec {
    // Output argument names in order, used to resolve "node:arg:index" inside
    // functions. An argument listed as "name*" is a list that takes all outputs.
    std::vector<std::string> outputs;
    KernelFactory factory;
};

// The registry filled by the kernel files below.
using OpTable = std::vector<std::pair<std::string, OpSpec>>;
void register_conv_ops(OpTable& table);
void register_nn_ops(OpTable& table);
void register_math_ops(OpTable& table);
void register_array_ops(OpTable& table);
void register_image_ops(OpTable& table);

// The description of `op`, or nullptr when the runtime does not know it.
const OpSpec* find_op(const std::string& op);

// Input count check shared by the kernels.
Status expect_inputs(Inputs inputs, std::size_t count, const char* op);

}  // namespace quill::tf
