/*
 * Builds a table from variable handle names to checkpoint keys in two passes over the graph, then
 * answers lookups from it. The first pass matches handles to saved objects by name; the second
 * matches them by their position in function calls and overwrites what the first one found. Both
 * end in an object id, which is used as an index into the checkpoint's own object graph. A handle
 * that neither pass resolves causes no error until key_for() is asked about it.
 */
#include "vision/tensorflow/runtime/variable_keys.h"

#include <vector>

namespace quill::tf {

namespace {

// Drops the output number, so "w:0" and "w" both give "w", the form in which the handles map is
// keyed.
std::string node_of(const std::string& input) {
    const auto colon = input.find(':');
    return input.substr(input[0] == '^' ? 1 : 0, colon == std::string::npos ? std::string::npos : colon);
}

std::string shared_name(const tfproto::NodeDef& node) {
    auto it = node.attr().find("shared_name");
    return it != node.attr().end() && !it->second.s().empty() ? it->second.s() : node.name();
}

}  // namespace

Result<VariableKeys> VariableKeys::build(const tfproto::MetaGraphDef& meta_graph, const Checkpoint& checkpoint) {
    VariableKeys keys;
    // Without both object graphs the table stays empty and the build still succeeds. Nodes keyed
    // by their own name keep working, while a VarHandleOp will fail in key_for().
    if (!meta_graph.has_object_graph_def() || !checkpoint.contains("_CHECKPOINTABLE_OBJECT_GRAPH")) return keys;
    auto serialized = checkpoint.read_string("_CHECKPOINTABLE_OBJECT_GRAPH");
    if (!serialized) return fail(serialized.error());
    tfproto::TrackableObjectGraph trackable;
    if (!trackable.ParseFromString(*serialized)) return fail("The checkpoint's object graph cannot be parsed");
    const auto& objects = meta_graph.object_graph_def();

    // An id out of range and an object without the attribute both give an empty string, which the
    // two passes below treat as no match, leaving an existing entry alone.
    auto key_of_object = [&](int id) -> std::string {
        if (id < 0 || id >= trackable.nodes_size()) return {};
        for (const auto& attribute : trackable.nodes(id).attributes()) {
            if (attribute.name() == "VARIABLE_VALUE") return attribute.checkpoint_key();
        }
        return {};
    };

    std::unordered_map<std::string, const tfproto::NodeDef*> handles;
    for (const auto& node : meta_graph.graph_def().node()) {
        if (node.op() == "VarHandleOp") handles.emplace(node.name(), &node);
    }
    // By name: a SavedVariable's name is the handle's shared name.
    std::unordered_map<std::string, int> object_by_name;
    for (int id = 0; id < objects.nodes_size(); ++id) {
        // The loop index is the object id. If two objects carry the same variable name, emplace
        // keeps the lower id.
        if (objects.nodes(id).has_variable()) object_by_name.emplace(objects.nodes(id).variable().name(), id);
    }
    for (const auto& [name, node] : handles) {
        if (auto found = object_by_name.find(shared_name(*node)); found != object_by_name.end()) {
            if (auto key = key_of_object(found->second); !key.empty()) keys.handle_keys_[name] = key;
        }
    }
    // By position: the trailing inputs of a top-level call are the bound inputs
    // of the concrete function it calls. This wins over names.
    for (const auto& node : meta_graph.graph_def().node()) {
        if (node.op() != "StatefulPartitionedCall" && node.op() != "PartitionedCall") continue;
        auto f = node.attr().find("f");
        if (f == node.attr().end()) continue;
        auto function = objects.concrete_functions().find(f->second.func().name());
        if (function == objects.concrete_functions().end()) continue;
        std::vector<std::string> inputs;
        for (const auto& in : node.input()) {
            // Control inputs carry no data and are left out, as they would shift the alignment
            // with the bound inputs.
            if (!in.empty() && in[0] != '^') inputs.push_back(node_of(in));
        }
        const auto& bound = function->second.bound_inputs();
        // With more bound inputs than arguments the two lists cannot be aligned from the end, and
        // the subtraction below would wrap around.
        if (bound.size() > static_cast<int>(inputs.size())) continue;
        // With 5 data inputs and 2 bound ones, first is 3: bound[0] pairs with inputs[3] and
        // bound[1] with inputs[4].
        const std::size_t first = inputs.size() - static_cast<std::size_t>(bound.size());
        for (int i = 0; i < bound.size(); ++i) {
            const auto& input = inputs[first + static_cast<std::size_t>(i)];
            // Bound inputs may also be something other than variables; only names of VarHandleOp
            // nodes get an entry.
            if (!handles.count(input)) continue;
            if (auto key = key_of_object(bound[i]); !key.empty()) keys.handle_keys_[input] = key;
        }
    }
    return keys;
}

Result<std::string> VariableKeys::key_for(const tfproto::NodeDef& node) const {
    if (node.op() != "VarHandleOp") return node.name();
    if (auto found = handle_keys_.find(node.name()); found != handle_keys_.end()) return found->second;
    return fail("Variable '" + node.name() + "' has no value in the checkpoint's object graph");
}

}  // namespace quill::tf
