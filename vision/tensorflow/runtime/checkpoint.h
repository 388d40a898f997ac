// Reads a TensorFlow checkpoint bundle: `<prefix>.index` (a LevelDB-format
// table, keys sorted bytewise, values BundleEntryProto) and the data shards
// `<prefix>.data-NNNNN-of-NNNNN` (raw little-endian tensors).
//
// open() reads the whole index; read() opens the shard per call, so one
// Checkpoint may be used from several threads.
#pragma once

#include <map>
#include <string>

#include "checkpoint.pb.h"
#include "common/error.h"
#include "vision/tensorflow/runtime/tensor.h"

namespace quill::tf {

class Checkpoint {
public:
    static Result<Checkpoint> open(const std::string& prefix);

    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    // The numeric tensor stored under `key`, its checksum verified.
    Result<Tensor> read(const std::string& key) const;
    // The scalar string tensor stored under `key` (e.g. the object graph).
    Result<std::string> read_string(const std::string& key) const;

private:
    Result<std::string> read_bytes(const std::string& key, const tfproto::BundleEntryProto& entry, bool verify) const;

    std::string prefix_;
    int num_shards_ = 1;
    std::map<std::string, tfproto::BundleEntryProto> entries_;
};

}  // namespace quill::tf
