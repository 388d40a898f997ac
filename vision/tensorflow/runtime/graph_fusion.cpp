/*
 * Counts the readers of every node once, then walks from each convolution along sole readers,
 * folding each step into a copy of the filter and a bias vector. A step that doesn't fit ends the
 * walk and keeps what was folded before it. Only the chain's last node is rewritten and no node is
 * added, moved or removed, so the indices held in Readers, in other nodes' inputs and in the fetch
 * points stay valid throughout. A kernel that can't be made fails the whole pass.
 */
#include "vision/tensorflow/runtime/graph_fusion.h"

#include <cmath>

#include "vision/tensorflow/runtime/fused_conv.h"

namespace quill::tf {

namespace {

// Who reads each node: the number of reads, whether it is fetched, and
// whether any read or fetch takes an output other than 0.
struct Readers {
    std::vector<int> count;
    // Meaningful only when `count` is 1, which sole_reader checks before using it.
    std::vector<int> reader;  // the last reader seen
    std::vector<char> fetched, other_outputs;

    Readers(const Graph& graph, const std::vector<Endpoint>& fetch_points)
        : count(graph.nodes.size(), 0), reader(graph.nodes.size(), -1), fetched(graph.nodes.size(), 0),
          other_outputs(graph.nodes.size(), 0) {
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
            for (const auto& in : graph.nodes[i].inputs) {
                const auto at = static_cast<std::size_t>(in.node);
                ++count[at];
                reader[at] = static_cast<int>(i);
                if (in.output != 0) other_outputs[at] = 1;
            }
        }
        for (const auto& f : fetch_points) {
            fetched[static_cast<std::size_t>(f.node)] = 1;
            if (f.output != 0) other_outputs[static_cast<std::size_t>(f.node)] = 1;
        }
    }

    // The only reader of `node`, when it reads output 0 and nothing else
    // (fetches included) needs the node; -1 otherwise.
    int sole_reader(int node) const {
        const auto at = static_cast<std::size_t>(node);
        // A fetched node must keep its own value, so it can end a chain but never be passed over
        // inside one.
        return count[at] == 1 && !fetched[at] && !other_outputs[at] ? reader[at] : -1;
    }
    // Whether the fused kernel, which has one output, can stand in for `node`.
    bool needs_other_outputs(int node) const { return other_outputs[static_cast<std::size_t>(node)] != 0; }
};

// The float constant at `e`, or nullptr.
const Tensor* constant_at(const Graph& graph, const Endpoint& e) {
    const Node& n = graph.nodes[static_cast<std::size_t>(e.node)];
    // A node with a kernel or a feed index gets its value at run time, so it can't be folded now.
    if (e.output != 0 || n.kernel || n.feed >= 0 || !n.constant.valid() || n.constant.dtype() != DType::f32) return nullptr;
    return &n.constant;
}

bool is_batch_norm(const std::string& op) {
    return op == "FusedBatchNorm" || op == "FusedBatchNormV2" || op == "FusedBatchNormV3";
}

// Folds the chain starting at conv node `start`; true when something was fused.
Result<bool> fuse_from(Graph& graph, const Readers& readers, int start) {
    const Node& conv = graph.nodes[static_cast<std::size_t>(start)];
    if (conv.inputs.size() != 2 || !conv.def) return false;
    const Tensor* original = constant_at(graph, conv.inputs[1]);
    if (!original || original->rank() != 4) return false;
    // Conv2D filters are [h, w, in, out]; depthwise ones are [h, w, in, multiplier] and yield in *
    // multiplier channels. A 3x3x8x2 depthwise filter thus has 16.
    const std::int64_t channels = conv.op == "Conv2D" ? original->dim(3) : original->dim(2) * original->dim(3);
    // Batch norm scales the weights in place, and other nodes may read the same constant, so the
    // folding works on a copy.
    Tensor filter = Tensor::uninitialized(DType::f32, original->shape());
    std::copy_n(original->data<float>(), original->size(), filter.data<float>());
    ConvEpilogue epilogue;
    epilogue.bias.assign(static_cast<std::size_t>(channels), 0.0f);
    bool has_bias = false;
    std::string fused_op = conv.op;

    int last = start;
    for (int next = readers.sole_reader(last); next >= 0; next = readers.sole_reader(last)) {
        const Node& n = graph.nodes[static_cast<std::size_t>(next)];
        // The convolution must arrive as the data input. A BiasAdd that takes it as its bias is
        // also a sole reader but can't be folded.
        if (n.inputs.empty() || n.inputs[0] != Endpoint{last, 0}) break;
        if (n.op == "BiasAdd" && n.inputs.size() == 2) {
            const Tensor* b = constant_at(graph, n.inputs[1]);
            if (!b || b->rank() != 1 || b->dim(0) != channels) break;
            for (std::int64_t c = 0; c < channels; ++c) epilogue.bias[static_cast<std::size_t>(c)] += b->data<float>()[c];
        } else if (is_batch_norm(n.op) && n.inputs.size() == 5 && n.def) {
            // If the chain ended here, the fused kernel could not supply the statistics outputs.
            // All checks come before the filter or bias is touched, so breaking off leaves the
            // earlier steps intact.
            if (readers.needs_other_outputs(next)) break;
            // In input order: gamma, beta, mean, variance.
            const Tensor* p[4] = {constant_at(graph, n.inputs[1]), constant_at(graph, n.inputs[2]),
                                  constant_at(graph, n.inputs[3]), constant_at(graph, n.inputs[4])};
            bool fits = true;
            for (const Tensor* t : p) fits = fits && t && t->size() == channels;
            if (!fits) break;
            // y = (x - mean) * gamma / sqrt(var + eps) + beta, with x = conv + bias.
            const float epsilon = NodeAttrs(*n.def).get_float("epsilon", kBatchNormDefaultEpsilon);
            float* w = filter.data<float>();
            for (std::int64_t c = 0; c < channels; ++c) {
                const float scale = p[0]->data<float>()[c] / std::sqrt(p[3]->data<float>()[c] + epsilon);
                auto& b = epilogue.bias[static_cast<std::size_t>(c)];
                // With bias 3, mean 1, gamma 6, variance 4, beta 0.5 and epsilon ignored, scale is
                // 3 and the new bias (3 - 1) * 3 + 0.5 = 6.5. A sum s then gives 3s + 6.5, the
                // same as normalizing s + 3.
                b = (b - p[2]->data<float>()[c]) * scale + p[1]->data<float>()[c];
                // The channel varies fastest in both filter layouts, so channel c owns every
                // `channels`-th weight starting at c.
                for (std::int64_t i = c; i < filter.size(); i += channels) w[i] *= scale;
            }
        } else if (n.op == "Relu" || n.op == "Relu6") {
            epilogue.activation = n.op == "Relu" ? Activation::relu : Activation::relu6;
        } else {
            break;
        }
        has_bias = has_bias || (n.op != "Relu" && n.op != "Relu6");
        fused_op += "+" + n.op;
        last = next;
        // The kernel applies its activation last, so nothing after it can be folded.
        if (epilogue.activation != Activation::none) break;
    }
    if (last == start) return false;
    // With only an activation folded the bias is all zeros; an empty one tells the kernel to skip
    // it.
    if (!has_bias) epilogue.bias.clear();
    auto kernel = make_fused_conv(NodeAttrs(*conv.def), std::move(filter), std::move(epilogue));
    if (!kernel) return fail(kernel.error());
    const Endpoint input = conv.inputs[0];
    // Taking the last node's place means its readers need no change, and the convolution's input
    // still comes earlier in the list.
    Node& target = graph.nodes[static_cast<std::size_t>(last)];
    target.op = fused_op;
    target.inputs = {input};
    target.kernel = std::move(*kernel);
    target.def = nullptr;
    return true;
}

}  // namespace

Result<int> fuse_conv_chains(Graph& graph, const std::vector<Endpoint>& fetch_points) {
    const Readers readers(graph, fetch_points);
    int fused = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        // A fused node is named like "Conv2D+BiasAdd", so the loop doesn't take it for a new start
        // when it gets there.
        const auto& op = graph.nodes[i].op;
        if (op != "Conv2D" && op != "DepthwiseConv2dNative") continue;
        auto done = fuse_from(graph, readers, static_cast<int>(i));
        if (!done) return fail(done.error());
        fused += *done ? 1 : 0;
    }
    return fused;
}

}  // namespace quill::tf
