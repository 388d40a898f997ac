// The executable form of a signature: a flat list of nodes in dependency order
// (every node's inputs come before it), with functions inlined, pass-through
// ops removed and variables turned into constants. Immutable after building.
#pragma once

#include <string>
#include <vector>

#include "vision/tensorflow/runtime/kernel.h"
#include "vision/tensorflow/runtime/tensor.h"

namespace quill::tf {

struct Endpoint {
    int node = -1;
    int output = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Node {
    std::string name;
    std::string op;
    std::vector<Endpoint> inputs;
    Kernel kernel;     // empty for constants and feeds
    Tensor constant;   // Const nodes and variables
    int feed = -1;     // index of the signature input fed here, or -1
    bool has_default = false;  // a fed node whose inputs[0] is used when not fed
    // The node's definition for load-time passes; valid only while loading.
    const tfproto::NodeDef* def = nullptr;
};

struct Graph {
    std::vector<Node> nodes;
};

}  // namespace quill::tf
