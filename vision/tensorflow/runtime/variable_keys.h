// Maps the variable nodes of a saved model's graph to their checkpoint keys.
//
// TF1 graphs: a VariableV2 node's key is its name. TF2 graphs: a VarHandleOp
// is matched to an object of the saved object graph (through the bound inputs
// of the concrete function a top-level call passes it to, or else through the
// variable's name), and that object's "VARIABLE_VALUE" attribute in the
// checkpoint's own object graph holds the key (node ids of the two graphs agree).
#pragma once

#include <string>
#include <unordered_map>

#include "vision/tensorflow/runtime/checkpoint.h"
#include "saved_model.pb.h"

namespace quill::tf {

class VariableKeys {
public:
    static Result<VariableKeys> build(const tfproto::MetaGraphDef& meta_graph, const Checkpoint& checkpoint);
    Result<std::string> key_for(const tfproto::NodeDef& variable_node) const;

private:
    std::unordered_map<std::string, std::string> handle_keys_;  // VarHandleOp name -> key
};

}  // namespace quill::tf
