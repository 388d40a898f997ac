/*
 * Turns a saved model directory into an immutable Model, then evaluates requested outputs on
 * demand. Loading picks the meta graph and signature, wires variable reads to the checkpoint,
 * builds and fuses the graph, and keeps just the finished result. Signature entries are sorted by
 * key once, and their positions then tie together the spec lists, the feed indices stored in nodes
 * and the fetch points. A run checks the feeds, walks the nodes backwards to find what is needed,
 * then forwards to compute it, dropping intermediate values after their last reader. Its working
 * state is local to the call.
 */
#include "vision/tensorflow/runtime/saved_model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "vision/tensorflow/runtime/checkpoint.h"
#include "vision/tensorflow/runtime/graph_builder.h"
#include "vision/tensorflow/runtime/graph_fusion.h"
#include "saved_model.pb.h"
#include "vision/tensorflow/runtime/variable_keys.h"

namespace quill::tf {

namespace {

// Formats tags for error messages in set order: gpu and serve give { "gpu", "serve" }.
std::string tag_set_text(const std::set<std::string>& tags) {
    std::string out = "{ ";
    bool first = true;
    for (const auto& t : tags) {
        out += (first ? "\"" : ", \"") + t + "\"";
        first = false;
    }
    return out + " }";
}

// Converts one side of a signature into specs; the first entry that can't be represented fails the
// whole list.
Result<std::vector<TensorSpec>> read_specs(const google::protobuf::Map<std::string, tfproto::TensorInfo>& infos) {
    std::vector<TensorSpec> specs;
    for (const auto& [key, info] : infos) {
        // Tensors in another encoding, such as sparse ones, leave the name empty, and there would
        // be no single graph tensor to feed or fetch.
        if (info.name().empty()) return fail("Signature entry '" + key + "' is not a dense tensor");
        TensorSpec tensor_spec;
        tensor_spec.key = key;
        tensor_spec.tensor_name = info.name();
        auto dtype = dtype_from_proto(info.dtype());
        if (!dtype) return fail("Signature entry '" + key + "': " + dtype.error().message);
        tensor_spec.dtype = *dtype;
        // Keeps a scalar apart from an undeclared shape: both leave `shape` empty, but only the
        // scalar has a known rank, 0.
        tensor_spec.known_rank = info.has_tensor_shape() && !info.tensor_shape().unknown_rank();
        if (tensor_spec.known_rank) {
            for (const auto& d : info.tensor_shape().dim()) tensor_spec.shape.push_back(d.size());
        }
        specs.push_back(std::move(tensor_spec));
    }
    // Protobuf map iteration order is unspecified, so sorting gives entries a stable position.
    // This must happen before the positions are used as feed and fetch indices.
    std::sort(specs.begin(), specs.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return specs;
}

std::string keys_text(const std::vector<TensorSpec>& specs) {
    std::string out;
    for (const auto& s : specs) out += (out.empty() ? "" : ", ") + s.key;
    return out.empty() ? "none" : out;
}

// Only the rank is held against the signature: exporters often declare a fixed
// batch size while the graph accepts any (TensorFlow itself does not check).
bool shape_fits(const TensorSpec& tensor_spec, const Shape& shape) {
    // A declared [1,224,224,3] accepts [8,224,224,3] but not [224,224,3]; an unknown rank accepts
    // everything.
    return !tensor_spec.known_rank || tensor_spec.shape.size() == shape.size();
}

}  // namespace

Result<std::shared_ptr<const Model>> Model::load(const std::string& dir, const ModelOptions& options) {
    namespace fs = std::filesystem;
    // The error_code overloads don't throw; a path that can't be examined simply counts as absent.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail("Saved model directory does not exist: " + dir);
    const fs::path pb = fs::path(dir) / "saved_model.pb";
    if (!fs::is_regular_file(pb, ec)) return fail("Not a saved model (no saved_model.pb): " + dir);
    auto saved = std::make_shared<tfproto::SavedModel>();
    {
        std::ifstream in(pb, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (!in || !saved->ParseFromString(buffer.str())) return fail("Not a saved model (saved_model.pb cannot be parsed): " + dir);
    }
    // Points into `saved`, which therefore has to stay alive until the graph is built and fused.
    const tfproto::MetaGraphDef* meta = nullptr;
    std::string found_tags;
    for (const auto& candidate : saved->meta_graphs()) {
        const auto& list = candidate.meta_info_def().tags();
        const std::set<std::string> tags(list.begin(), list.end());
        found_tags += (found_tags.empty() ? "" : ", ") + tag_set_text(tags);
        // The set comparison ignores repeats, so the size check also rejects a list with a
        // duplicate: serve, serve has size 2 against a set of 1.
        if (tags == options.tags && static_cast<std::size_t>(list.size()) == tags.size()) {
            meta = &candidate;
            break;
        }
    }
    if (!meta) {
        return fail("No meta graph with the tag set " + tag_set_text(options.tags) + " in the saved model at " + dir +
                    " (found: " + (found_tags.empty() ? "none" : found_tags) + ")");
    }
    auto signature = meta->signature_def().find(options.signature);
    if (signature == meta->signature_def().end()) {
        // Sorted so that the message doesn't depend on map iteration order.
        std::set<std::string> sorted;
        for (const auto& [name, _] : meta->signature_def()) sorted.insert(name);
        std::string names;
        for (const auto& name : sorted) names += (names.empty() ? "" : ", ") + name;
        return fail("The saved model has no signature \"" + options.signature + "\" (found: " + (names.empty() ? "none" : names) + ")");
    }

    auto model = std::make_shared<Model>(options.threads);
    auto inputs = read_specs(signature->second.inputs());
    if (!inputs) return fail(inputs.error());
    auto outputs = read_specs(signature->second.outputs());
    if (!outputs) return fail(outputs.error());
    model->inputs_ = std::move(*inputs);
    model->outputs_ = std::move(*outputs);

    // A common path prefix rather than a file: the checkpoint's index is this plus ".index".
    const std::string prefix = (fs::path(dir) / "variables" / "variables").string();
    std::optional<Checkpoint> checkpoint;
    std::optional<VariableKeys> keys;
    std::optional<Error> checkpoint_error;
    // A missing index is not an error yet, because a graph without variables needs none; the
    // lookup below reports it if a variable is actually read.
    if (fs::exists(prefix + ".index", ec)) {
        auto opened = Checkpoint::open(prefix);
        if (!opened) return fail(opened.error());
        checkpoint = std::move(*opened);
        auto built = VariableKeys::build(*meta, *checkpoint);
        if (!built) return fail(built.error());
        keys = std::move(*built);
    }

    GraphRequest request;
    request.graph = &meta->graph_def();
    // Captures locals by reference, so it may be called only while load() is running. `keys` is
    // set whenever `checkpoint` is, hence the single check.
    request.variable_value = [&](const tfproto::NodeDef& node) -> Result<Tensor> {
        if (!checkpoint) return fail("The model needs variable '" + node.name() + "' but has no variables/variables.index");
        auto key = keys->key_for(node);
        if (!key) return fail(key.error());
        return checkpoint->read(*key);
    };
    // Feeds and fetches go in spec order, so index i here means inputs_[i] or outputs_[i] later in
    // run().
    for (const auto& tensor_spec : model->inputs_) request.feeds.push_back(tensor_spec.tensor_name);
    for (const auto& tensor_spec : model->outputs_) request.fetches.push_back(tensor_spec.tensor_name);
    auto built = build_graph(request);
    if (!built) return fail(built.error());
    if (auto fused = fuse_conv_chains(built->graph, built->fetch_points); !fused) return fail(fused.error());
    // Must come after fusion, which still reads the definitions.
    for (auto& node : built->graph.nodes) node.def = nullptr;  // the GraphDef goes away with `saved`
    model->graph_ = std::move(built->graph);
    model->feed_nodes_ = std::move(built->feed_nodes);
    model->fetch_points_ = std::move(built->fetch_points);
    return std::shared_ptr<const Model>(std::move(model));
}

// Returns null for an unknown key; otherwise the pointer is valid as long as the Model lives.
const TensorSpec* Model::input(const std::string& key) const {
    for (const auto& s : inputs_) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

const TensorSpec* Model::output(const std::string& key) const {
    for (const auto& s : outputs_) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

Result<std::vector<Tensor>> Model::run(const std::vector<std::pair<std::string, Tensor>>& feeds,
                                       const std::vector<std::string>& fetch_keys) const {
    // One slot per signature input, null when not fed. The pointers refer to the caller's tensors,
    // which outlive the call; if a key is fed twice, the later tensor wins.
    std::vector<const Tensor*> fed(inputs_.size(), nullptr);
    for (const auto& [key, tensor] : feeds) {
        const auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& s) { return s.key == key; });
        if (it == inputs_.end()) return fail("The signature has no input '" + key + "' (inputs: " + keys_text(inputs_) + ")");
        if (tensor.dtype() != it->dtype) {
            return fail("Input '" + key + "' expects " + dtype_name(it->dtype) + ", got " + dtype_name(tensor.dtype()));
        }
        if (!shape_fits(*it, tensor.shape())) {
            return fail("Input '" + key + "' expects shape " + shape_string(it->shape) + ", got " + shape_string(tensor.shape()));
        }
        fed[static_cast<std::size_t>(it - inputs_.begin())] = &tensor;
    }
    std::vector<Endpoint> fetches;
    for (const auto& key : fetch_keys) {
        const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& s) { return s.key == key; });
        if (it == outputs_.end()) return fail("The signature has no output '" + key + "' (outputs: " + keys_text(outputs_) + ")");
        fetches.push_back(fetch_points_[static_cast<std::size_t>(it - outputs_.begin())]);
    }

    // Mark what the fetches need and count the readers of each node.
    const auto& nodes = graph_.nodes;
    std::vector<char> needed(nodes.size(), 0);
    std::vector<int> readers(nodes.size(), 0);
    for (const auto& f : fetches) needed[static_cast<std::size_t>(f.node)] = 1;
    // Inputs always precede their readers, so one backward pass reaches every needed node after
    // all its readers have been seen.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        if (!needed[i]) continue;
        const auto& node = nodes[i];
        // A fed node takes its value from the caller, so its default input is neither marked nor
        // counted on its behalf.
        const bool uses_inputs = node.feed < 0 || fed[static_cast<std::size_t>(node.feed)] == nullptr;
        if (!uses_inputs) continue;
        // Counts per edge, not per node: a node that reads x twice adds 2, matching the two
        // decrements after it runs.
        for (const auto& in : node.inputs) {
            needed[static_cast<std::size_t>(in.node)] = 1;
            ++readers[static_cast<std::size_t>(in.node)];
        }
    }
    // The extra reader keeps a fetched value from being released. In a chain A, B, C with C
    // fetched, A is cleared after B runs and B after C, while C stays at 1.
    for (const auto& f : fetches) ++readers[static_cast<std::size_t>(f.node)];

    const KernelContext context{pool_};
    // Sized up front and never resized, so pointers to earlier nodes' outputs stay valid while a
    // kernel runs.
    std::vector<Outputs> values(nodes.size());
    std::vector<const Tensor*> args;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!needed[i]) continue;
        const auto& node = nodes[i];
        if (node.feed >= 0 && fed[static_cast<std::size_t>(node.feed)]) {
            values[i].assign(1, *fed[static_cast<std::size_t>(node.feed)]);
            continue;
        }
        // Checked only for needed nodes, so an input that the requested outputs don't depend on
        // may be left out even without a default.
        if (node.feed >= 0 && !node.has_default) {
            return fail("Input '" + inputs_[static_cast<std::size_t>(node.feed)].key + "' was not fed");
        }
        args.clear();
        for (const auto& in : node.inputs) {
            const auto& produced = values[static_cast<std::size_t>(in.node)];
            if (in.output >= static_cast<int>(produced.size())) {
                return fail("Node '" + nodes[static_cast<std::size_t>(in.node)].name + "' has no output " + std::to_string(in.output));
            }
            args.push_back(&produced[static_cast<std::size_t>(in.output)]);
        }
        // An unfed input with a default passes its first input through as its own value.
        if (node.feed >= 0) {
            values[i].assign(1, *args[0]);
        } else if (!node.kernel) {
            values[i].assign(1, node.constant);
        } else if (auto status = node.kernel(context, args, values[i]); !status) {
            return fail(node.op + " node '" + node.name + "': " + status.error().message);
        }
        // Mirrors the counting above and must follow the kernel call, since `args` points into
        // these values.
        for (const auto& in : node.inputs) {
            if (--readers[static_cast<std::size_t>(in.node)] == 0) values[static_cast<std::size_t>(in.node)].clear();
        }
    }
    std::vector<Tensor> results;
    for (const auto& f : fetches) {
        const auto& produced = values[static_cast<std::size_t>(f.node)];
        if (f.output >= static_cast<int>(produced.size())) return fail("Output node '" + nodes[static_cast<std::size_t>(f.node)].name + "' produced nothing");
        // Copied rather than moved because the same key may be requested more than once; the
        // copies share one buffer.
        results.push_back(produced[static_cast<std::size_t>(f.output)]);
    }
    return results;
}

}  // namespace quill::tf
