// Turns a GraphDef (with its function library) into a Graph for a set of fed
// and fetched tensors. Only what the fetches need is built: calls
// (StatefulPartitionedCall / PartitionedCall) are inlined, identities are
// bypassed, variables are read through `variable_value`, and any other op
// must be known to the runtime, or the build fails naming it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vision/tensorflow/runtime/graph.h"
#include "graph.pb.h"

namespace quill::tf {

struct GraphRequest {
    const tfproto::GraphDef* graph = nullptr;
    // The value of a top-level VarHandleOp / VariableV2 node.
    std::function<Result<Tensor>(const tfproto::NodeDef&)> variable_value;
    std::vector<std::string> feeds;    // tensor names, "node:0"
    std::vector<std::string> fetches;  // tensor names
};

struct BuiltGraph {
    Graph graph;
    std::vector<int> feed_nodes;        // per feed
    std::vector<Endpoint> fetch_points;  // per fetch
};

Result<BuiltGraph> build_graph(const GraphRequest& request);

}  // namespace quill::tf
