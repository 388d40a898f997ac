/*
 * Builds the node list backwards from the fetches by recursion. resolve_ref parses a reference by
 * the rules of its scope, resolve_output answers from that scope's caches, and create handles a
 * miss, either redirecting to another reference, entering a function through resolve_call, or
 * appending a node after its inputs. Every step returns an Endpoint into the shared graph_, and
 * the first error ends the build. Feeds must be registered before any fetch is resolved, because
 * their aliases are what stops the walk at a fed tensor.
 */
#include "vision/tensorflow/runtime/graph_builder.h"

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace quill::tf {

namespace {

// A reference to one of these resolves to whatever its first data input resolves to, and no node
// is made. ReadVariableOp fits here because a variable's node already holds the value itself as a
// constant.
const std::unordered_set<std::string> kPassThrough = {"Identity", "StopGradient", "Snapshot", "ReadVariableOp",
                                                       "PreventGradient", "EnsureShape"};
const std::unordered_set<std::string> kCalls = {"StatefulPartitionedCall", "PartitionedCall"};
const std::unordered_set<std::string> kVariables = {"VarHandleOp", "VariableV2", "Variable"};

// A reference that is resolved when first needed: (scope, reference text).
struct LazyRef {
    // Index in scopes_ of the scope whose names `ref` uses, which for an argument is the caller's.
    int scope = -1;
    std::string ref;
};

// The node names visible to one graph or one inlined call of a function.
struct Scope {
    // Names of the enclosing call nodes, each followed by a slash: "a/b/" for call b inside call
    // a, empty at the top level.
    std::string prefix;
    const tfproto::FunctionDef* function = nullptr;  // null: the top-level graph
    std::unordered_map<std::string, const tfproto::NodeDef*> nodes;
    // Function argument to the caller's reference, kept unresolved so that an argument the needed
    // outputs don't read is never built.
    std::unordered_map<std::string, LazyRef> args;
    std::unordered_map<std::string, int> built;                 // node -> graph node index
    // Holds the feeds as well as resolved outputs, and is consulted before `built`, so a fed
    // tensor wins over the node that would compute it.
    std::map<std::pair<std::string, int>, Endpoint> aliases;    // (node, output) -> endpoint
    // Lets several outputs of one call share a scope, so the function body isn't built again for
    // each output.
    std::unordered_map<std::string, int> calls;                 // call node -> child scope
};

// Splits at the last colon: "a/b:1" gives {"a/b", 1}, and "a/b" without a colon means output 0.
std::pair<std::string, int> split_tensor_name(const std::string& name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos) return {name, 0};
    return {name.substr(0, colon), std::stoi(name.substr(colon + 1))};
}

class Builder {
public:
    // Keeps pointers into the request's GraphDef, here and later in Node::def, so the GraphDef
    // must outlive those uses.
    explicit Builder(const GraphRequest& request) : request_(request) {
        if (request.graph->has_library()) {
            for (const auto& f : request.graph->library().function()) functions_.emplace(f.signature().name(), &f);
        }
        // The top-level graph has to be scope 0: feeds, fetches and the variable check in create()
        // use that index directly.
        Scope top;
        for (const auto& n : request.graph->node()) top.nodes.emplace(n.name(), &n);
        scopes_.push_back(std::move(top));
    }

    Result<BuiltGraph> build() {
        BuiltGraph out;
        for (std::size_t i = 0; i < request_.feeds.size(); ++i) {
            auto fed = add_feed(static_cast<int>(i), request_.feeds[i]);
            if (!fed) return fail(fed.error());
            out.feed_nodes.push_back(*fed);
        }
        for (const auto& fetch : request_.fetches) {
            auto point = resolve_ref(0, fetch);
            if (!point) return fail(point.error());
            out.fetch_points.push_back(*point);
        }
        out.graph = std::move(graph_);
        return out;
    }

private:
    // Adds a node standing for the fed tensor and aliases exactly that (node, output) pair to it.
    // Feeding "n:1" therefore leaves "n:0" to be resolved in the usual way.
    Result<int> add_feed(int index, const std::string& tensor) {
        auto [name, output] = split_tensor_name(tensor);
        auto found = scopes_[0].nodes.find(name);
        if (found == scopes_[0].nodes.end()) return fail("Input tensor '" + tensor + "' is not in the graph");
        const auto& def = *found->second;
        Node node;
        node.name = def.name();
        node.op = def.op();
        node.feed = index;
        if (def.op() == "PlaceholderWithDefault" && def.input_size() > 0) {
            // The default is resolved before the feed node is appended, so it sits earlier in the
            // list, as dependency order requires.
            auto fallback = resolve_ref(0, def.input(0));
            if (!fallback) return fail(fallback.error());
            node.inputs.push_back(*fallback);
            node.has_default = true;
        }
        graph_.nodes.push_back(std::move(node));
        const int id = static_cast<int>(graph_.nodes.size()) - 1;
        // The feed node has a single output, so even a fed "n:1" maps to output 0 of the new node.
        scopes_[0].aliases[{name, output}] = Endpoint{id, 0};
        return id;
    }

    // "node:index" at the top level; "arg", "node:arg:index" inside functions.
    Result<Endpoint> resolve_ref(int scope_id, const std::string& ref) {
        // Names starting with '^' only order execution and carry no tensor. data_inputs() drops
        // them, so one can arrive here only from a fetch, a function's return or a placeholder's
        // default.
        if (!ref.empty() && ref[0] == '^') return fail("control input '" + ref + "' used as data");
        Scope& scope = scopes_[static_cast<std::size_t>(scope_id)];
        if (!scope.function) {
            auto [name, output] = split_tensor_name(ref);
            return resolve_output(scope_id, name, output);
        }
        const auto first = ref.find(':');
        // Without a colon the name is a function argument. It is looked up again in the caller's
        // scope, and may pass outward through several nested calls before it reaches a node.
        if (first == std::string::npos) {
            auto arg = scope.args.find(ref);
            if (arg == scope.args.end()) return fail("Function " + scope.function->signature().name() + " has no argument '" + ref + "'");
            const LazyRef lazy = arg->second;
            return resolve_ref(lazy.scope, lazy.ref);
        }
        const auto second = ref.find(':', first + 1);
        const std::string name = ref.substr(0, first);
        // For "split:output:2" the parts are node "split", argument "output" and index 2; a
        // missing index counts as 0.
        const std::string arg_name = ref.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        const int index = second == std::string::npos ? 0 : std::stoi(ref.substr(second + 1));
        auto node = scope.nodes.find(name);
        if (node == scope.nodes.end()) return fail("Node '" + name + "' not found in function " + scope.function->signature().name());
        const std::string& op = node->second->op();
        // For these the index already is the flat output number, so the argument name is ignored.
        // They are handled before find_op because create() resolves them without a kernel.
        if (kCalls.count(op) || op == "IdentityN") return resolve_output(scope_id, name, index);
        if (kPassThrough.count(op)) return resolve_output(scope_id, name, index);
        if (op == "Const") return resolve_output(scope_id, name, index);
        const OpSpec* op_spec = find_op(op);
        if (!op_spec) return fail(unsupported(*node->second));
        for (std::size_t i = 0; i < op_spec->outputs.size(); ++i) {
            // The flat output number is the argument's position plus the index: with outputs {"a",
            // "b"}, "n:b:0" becomes output 1.
            if (op_spec->outputs[i] == arg_name) return resolve_output(scope_id, name, static_cast<int>(i) + index);
        }
        // With a single output argument the name needn't match. This also serves list outputs,
        // since an entry "output*" doesn't compare equal to "output"; "n:output:2" then gives
        // output 2.
        if (op_spec->outputs.size() == 1) return resolve_output(scope_id, name, index);
        return fail("Op " + op + " has no output '" + arg_name + "' (node '" + name + "')");
    }

    static Error unsupported(const tfproto::NodeDef& def) {
        return Error("Unsupported operation '" + def.op() + "' (node '" + def.name() + "') in the serving graph");
    }

    // Caches are tried in order: aliases for feeds and outputs already resolved, then `built`,
    // which lets another output of an existing node reuse it instead of running create() again.
    Result<Endpoint> resolve_output(int scope_id, const std::string& name, int output) {
        Scope* scope = &scopes_[static_cast<std::size_t>(scope_id)];
        if (auto alias = scope->aliases.find({name, output}); alias != scope->aliases.end()) return alias->second;
        if (auto built = scope->built.find(name); built != scope->built.end()) return Endpoint{built->second, output};
        auto found = scope->nodes.find(name);
        if (found == scope->nodes.end()) return fail("Node '" + name + "' not found in the graph");
        const tfproto::NodeDef& def = *found->second;
        // The scope number is part of the key because two inlined calls of one function contain
        // nodes of the same name, and nesting them is no cycle.
        const std::string key = std::to_string(scope_id) + "/" + name;
        if (!in_progress_.insert(key).second) return fail("Cycle through node '" + name + "' (control flow is not supported)");
        auto result = create(scope_id, def, output);
        in_progress_.erase(key);
        // Failures aren't cached; each caller passes the error on and the build stops.
        if (!result) return result;
        scope = &scopes_[static_cast<std::size_t>(scope_id)];  // scopes_ may have grown
        scope->aliases[{name, output}] = *result;
        return result;
    }

    // Keeps the order of the data inputs, which kernels and function arguments are matched to by
    // position. The pointers refer into `def`.
    std::vector<const std::string*> data_inputs(const tfproto::NodeDef& def) {
        std::vector<const std::string*> inputs;
        for (const auto& in : def.input()) {
            if (in.empty() || in[0] != '^') inputs.push_back(&in);
        }
        return inputs;
    }

    // Finds where `output` of `def` comes from. Redirected ops return another node's endpoint;
    // only constants, variables and ops with a kernel append a node.
    Result<Endpoint> create(int scope_id, const tfproto::NodeDef& def, int output) {
        const std::string& op = def.op();
        const auto inputs = data_inputs(def);
        // A PlaceholderWithDefault whose output is fed was already answered by its alias, so here
        // it simply stands for its default.
        if (kPassThrough.count(op) || op == "PlaceholderWithDefault") {
            if (inputs.empty()) return fail(op + " node '" + def.name() + "' has no input");
            return resolve_ref(scope_id, *inputs[0]);
        }
        if (op == "IdentityN") {
            // Output i of IdentityN is its input i, so only that one input gets built.
            if (output >= static_cast<int>(inputs.size())) return fail("IdentityN node '" + def.name() + "' has no output " + std::to_string(output));
            return resolve_ref(scope_id, *inputs[static_cast<std::size_t>(output)]);
        }
        if (op == "Placeholder") return fail("Placeholder '" + def.name() + "' is needed but is not an input of the signature");
        if (kCalls.count(op)) return resolve_call(scope_id, def, output);

        // The prefix keeps nodes from different calls apart, such as "call_1/conv" and
        // "call_2/conv".
        const std::string full_name = scopes_[static_cast<std::size_t>(scope_id)].prefix + def.name();
        Node node;
        node.name = full_name;
        node.op = op;
        if (op == "Const") {
            auto attr = def.attr().find("value");
            if (attr == def.attr().end()) return fail("Const node '" + full_name + "' has no value");
            auto value = tensor_from_proto(attr->second.tensor());
            if (!value) return fail("Const node '" + full_name + "': " + value.error().message);
            node.constant = *value;
        } else if (kVariables.count(op)) {
            // A top-level variable used in a function still passes this check: its handle is an
            // argument, which resolve_ref looks up in the caller's scope and so ends up in scope
            // 0.
            if (scope_id != 0) return fail("Variable '" + def.name() + "' created inside a function is not supported");
            auto value = request_.variable_value(def);
            if (!value) return fail(value.error());
            node.constant = *value;
        } else {
            const OpSpec* op_spec = find_op(op);
            if (!op_spec) return fail(unsupported(def));
            auto kernel = op_spec->factory(NodeAttrs(def));
            if (!kernel) return fail(kernel.error());
            node.kernel = std::move(*kernel);
            node.def = &def;
            // Resolving an input may append nodes to graph_, so this node stays a local until all
            // its inputs are in the list. That gives the dependency order the Graph promises.
            for (const auto* in : inputs) {
                auto point = resolve_ref(scope_id, *in);
                if (!point) return fail(point.error());
                node.inputs.push_back(*point);
            }
        }
        graph_.nodes.push_back(std::move(node));
        const int id = static_cast<int>(graph_.nodes.size()) - 1;
        // Keyed by the name without prefix, as references inside the scope spell it.
        scopes_[static_cast<std::size_t>(scope_id)].built[def.name()] = id;
        return Endpoint{id, output};
    }

    // Inlines a call: the first use creates a child scope for the function, and every use then
    // resolves the requested output inside that scope.
    Result<Endpoint> resolve_call(int scope_id, const tfproto::NodeDef& def, int output) {
        int child = -1;
        if (auto known = scopes_[static_cast<std::size_t>(scope_id)].calls.find(def.name());
            known != scopes_[static_cast<std::size_t>(scope_id)].calls.end()) {
            child = known->second;
        } else {
            auto f = def.attr().find("f");
            if (f == def.attr().end() || !f->second.has_func()) return fail("Call node '" + def.name() + "' names no function");
            auto function = functions_.find(f->second.func().name());
            if (function == functions_.end()) return fail("Function '" + f->second.func().name() + "' is not in the library");
            const auto& signature = function->second->signature();
            const auto inputs = data_inputs(def);
            // Arguments are bound by position below, so the counts must agree or the indexing into
            // `inputs` would run past its end.
            if (static_cast<int>(inputs.size()) != signature.input_arg_size()) {
                return fail("Call node '" + def.name() + "' passes " + std::to_string(inputs.size()) + " arguments to " +
                            signature.name() + ", which takes " + std::to_string(signature.input_arg_size()));
            }
            Scope scope;
            scope.prefix = scopes_[static_cast<std::size_t>(scope_id)].prefix + def.name() + "/";
            scope.function = function->second;
            for (const auto& n : function->second->node_def()) scope.nodes.emplace(n.name(), &n);
            for (int i = 0; i < signature.input_arg_size(); ++i) {
                // Binds the argument to the caller's scope and text without resolving it.
                scope.args.emplace(signature.input_arg(i).name(), LazyRef{scope_id, *inputs[static_cast<std::size_t>(i)]});
            }
            scopes_.push_back(std::move(scope));
            child = static_cast<int>(scopes_.size()) - 1;
            scopes_[static_cast<std::size_t>(scope_id)].calls[def.name()] = child;
        }
        const auto* function = scopes_[static_cast<std::size_t>(child)].function;
        const auto& signature = function->signature();
        if (output < 0 || output >= signature.output_arg_size()) {
            return fail("Function " + signature.name() + " has no output " + std::to_string(output));
        }
        auto ret = function->ret().find(signature.output_arg(output).name());
        if (ret == function->ret().end()) return fail("Function " + signature.name() + " does not return " + signature.output_arg(output).name());
        // `ret` maps an output's name to a reference in the body, such as "Identity:output:0", so
        // it must be read in the child scope, not the caller's.
        return resolve_ref(child, ret->second);
    }

    const GraphRequest& request_;
    std::unordered_map<std::string, const tfproto::FunctionDef*> functions_;
    // A deque keeps references to existing scopes valid when push_back adds one during the
    // recursion.
    std::deque<Scope> scopes_;
    // Nodes whose create() is still running; meeting one of them again means it depends on itself.
    std::set<std::string> in_progress_;
    Graph graph_;
};

}  // namespace

Result<BuiltGraph> build_graph(const GraphRequest& request) {
    // Must come first, as the Builder's constructor dereferences the graph.
    if (!request.graph) return fail("No graph to build");
    Builder builder(request);
    return builder.build();
}

}  // namespace quill::tf
