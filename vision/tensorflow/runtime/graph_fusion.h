// Load-time rewriting of a built Graph: a Conv2D or DepthwiseConv2dNative with
// a constant filter, followed by BiasAdd and/or inference FusedBatchNorm with
// constant parameters and then optionally Relu / Relu6, each step read by
// nothing else, becomes one fused convolution (fused_conv.h) in the place of
// the chain's last node. The bypassed nodes stay in the graph unread, so
// run() skips them. Needs Node::def. Single-threaded, at load.
#pragma once

#include <vector>

#include "vision/tensorflow/runtime/graph.h"

namespace quill::tf {

// Returns the number of chains fused.
Result<int> fuse_conv_chains(Graph& graph, const std::vector<Endpoint>& fetch_points);

}  // namespace quill::tf
