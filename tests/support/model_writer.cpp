/*
 * Builds a small TensorFlow SavedModel in memory and writes it to a folder that a loader can read.
 * The node methods append to one graph and return the name to use as an input of later nodes, so a
 * model is built from its inputs towards its outputs. Variables also keep their tensors until
 * writing, and input and output only record what the serving signature will list. write then turns
 * the graph and signature into saved_model.pb and the tensors into a checkpoint of one index and
 * one data shard. Node names must be unique, because nodes refer to each other by name.
 */
#include "support/model_writer.h"

#include <cstring>
#include <fstream>
#include <random>

#include <leveldb/env.h>
#include <leveldb/options.h>
#include <leveldb/table_builder.h>

#include "checkpoint.pb.h"
#include "vision/tensorflow/runtime/crc32c.h"
#include "saved_model.pb.h"

namespace quill::test {

namespace {

tfproto::DataType proto_dtype(tf::DType dtype) {
    switch (dtype) {
        case tf::DType::f32: return tfproto::DT_FLOAT;
        case tf::DType::i32: return tfproto::DT_INT32;
        case tf::DType::i64: return tfproto::DT_INT64;
        case tf::DType::boolean: return tfproto::DT_BOOL;
    }
    // Reached only for a value outside the four types above.
    return tfproto::DT_INVALID;
}

void set_shape(tfproto::TensorShapeProto& proto, const tf::Shape& shape) {
    // Dimensions are appended, so the proto has to start empty. A scalar has an empty shape and
    // adds none, which stands for rank 0.
    for (auto d : shape) proto.add_dim()->set_size(d);
}

// Indexing the attribute map creates the entry if it is missing. An attribute holds one kind of
// value at a time, so setting it again replaces the earlier one, as the setters below do too.
void set_type(tfproto::NodeDef& node, const std::string& name, tf::DType dtype) {
    (*node.mutable_attr())[name].set_type(proto_dtype(dtype));
}

}  // namespace

void ModelWriter::set_ints(tfproto::NodeDef& node, const std::string& name, const std::vector<std::int64_t>& values) {
    // mutable_list creates the list even when values is empty, so the attribute is then present
    // with no entries. A second call for the same name appends.
    auto* list = (*node.mutable_attr())[name].mutable_list();
    for (auto v : values) list->add_i(v);
}
void ModelWriter::set_string(tfproto::NodeDef& node, const std::string& name, const std::string& value) {
    (*node.mutable_attr())[name].set_s(value);
}
void ModelWriter::set_float(tfproto::NodeDef& node, const std::string& name, float value) {
    (*node.mutable_attr())[name].set_f(value);
}
void ModelWriter::set_bool(tfproto::NodeDef& node, const std::string& name, bool value) {
    (*node.mutable_attr())[name].set_b(value);
}
void ModelWriter::set_int(tfproto::NodeDef& node, const std::string& name, std::int64_t value) {
    (*node.mutable_attr())[name].set_i(value);
}

std::string ModelWriter::placeholder(const std::string& name, const tf::Shape& shape) {
    auto* node = graph_.add_node();
    node->set_name(name);
    node->set_op("Placeholder");
    // Placeholders are float, which matches the DT_FLOAT that write gives the inputs in the
    // signature.
    set_type(*node, "dtype", tf::DType::f32);
    set_shape(*(*node->mutable_attr())["shape"].mutable_shape(), shape);
    return name;
}

std::string ModelWriter::constant(const std::string& name, const tf::Tensor& value) {
    auto* node = graph_.add_node();
    node->set_name(name);
    node->set_op("Const");
    set_type(*node, "dtype", value.dtype());
    auto* tensor = (*node->mutable_attr())["value"].mutable_tensor();
    tensor->set_dtype(proto_dtype(value.dtype()));
    set_shape(*tensor->mutable_tensor_shape(), value.shape());
    // The elements go in as raw bytes in the machine's own order, without conversion. Two i32
    // values, for example, give 8 bytes.
    tensor->set_tensor_content(std::string(reinterpret_cast<const char*>(value.data<std::uint8_t>()), value.byte_size()));
    return name;
}

std::string ModelWriter::int_constant(const std::string& name, const std::vector<std::int64_t>& values) {
    // The result has one dimension, as TensorFlow expects for shapes, axes and permutations: {0,
    // 3, 1} becomes an i32 tensor of shape {3}.
    return constant(name, tf::Tensor::from_ints(tf::DType::i32, {static_cast<std::int64_t>(values.size())}, values));
}

std::string ModelWriter::variable(const std::string& name, const tf::Tensor& value) {
    auto* node = graph_.add_node();
    node->set_name(name);
    node->set_op("VariableV2");
    set_type(*node, "dtype", value.dtype());
    set_shape(*(*node->mutable_attr())["shape"].mutable_shape(), value.shape());
    // The tensor is kept under the node's name, which write also uses as its key in the
    // checkpoint. The graph node itself carries only type and shape.
    variables_[name] = value;
    // TF1 graphs read variables through an Identity named "<name>/read".
    return op(name + "/read", "Identity", {name});
}

std::string ModelWriter::op(const std::string& name, const std::string& op_name, const std::vector<std::string>& inputs,
                            const AttrSetter& attrs) {
    auto* node = graph_.add_node();
    node->set_name(name);
    node->set_op(op_name);
    for (const auto& in : inputs) node->add_input(in);
    // T is set before attrs runs, so a caller can replace the float default for a node of another
    // type.
    set_type(*node, "T", tf::DType::f32);
    if (attrs) attrs(*node);
    return name;
}

void ModelWriter::input(const std::string& key, const std::string& tensor, const tf::Shape& shape) {
    // tensor is a bare node name here, since write appends ":0" without looking for an existing
    // suffix.
    inputs_.push_back({key, {tensor, shape}});
}

void ModelWriter::output(const std::string& key, const std::string& tensor) { outputs_.push_back({key, tensor}); }

Status ModelWriter::write(const std::filesystem::path& dir) const {
    // Creates dir as well, so the model folder need not exist beforehand.
    std::filesystem::create_directories(dir / "variables");
    tfproto::SavedModel saved;
    saved.set_saved_model_schema_version(1);
    auto* meta = saved.add_meta_graphs();
    for (const auto& t : tags_) meta->mutable_meta_info_def()->add_tags(t);
    meta->mutable_meta_info_def()->set_tensorflow_version("quill-test");
    *meta->mutable_graph_def() = graph_;
    auto& signature = (*meta->mutable_signature_def())["serving_default"];
    signature.set_method_name("tensorflow/serving/predict");
    for (const auto& [key, input] : inputs_) {
        auto& info = (*signature.mutable_inputs())[key];
        info.set_name(input.first + ":0");
        info.set_dtype(tfproto::DT_FLOAT);
        set_shape(*info.mutable_tensor_shape(), input.second);
    }
    for (const auto& [key, tensor] : outputs_) {
        auto& info = (*signature.mutable_outputs())[key];
        // An output may pick a later result of its node: "split" becomes "split:0", while
        // "split:1" stays as it is.
        info.set_name(tensor.find(':') == std::string::npos ? tensor + ":0" : tensor);
        info.set_dtype(tfproto::DT_FLOAT);
        // The writer does not infer shapes, so it declares the output's rank unknown instead of
        // giving a wrong one.
        info.mutable_tensor_shape()->set_unknown_rank(true);
    }
    {
        // The block closes the file, and so flushes it, before the checkpoint is written.
        std::ofstream out(dir / "saved_model.pb", std::ios::binary);
        if (!saved.SerializeToOstream(&out)) return fail("cannot write saved_model.pb");
    }

    // Data shard and index: keys in bytewise order (std::map), header under "".
    const std::string prefix = (dir / "variables" / "variables").string();
    // The shard name says part 0 of 1 and has to agree with num_shards in the header below.
    std::ofstream data(prefix + ".data-00000-of-00001", std::ios::binary);
    leveldb::WritableFile* raw = nullptr;
    if (!leveldb::Env::Default()->NewWritableFile(prefix + ".index", &raw).ok()) return fail("cannot create the index");
    // LevelDB hands over ownership of the file. It is declared before the table builder, which
    // uses it without owning it, so it is destroyed after the builder.
    std::unique_ptr<leveldb::WritableFile> file(raw);
    leveldb::Options options;
    options.compression = leveldb::kSnappyCompression;
    leveldb::TableBuilder table(options, file.get());
    tfproto::BundleHeaderProto header;
    header.set_num_shards(1);
    // The builder requires strictly increasing keys. The empty key sorts before the variable
    // names, so the header has to be added first.
    table.Add("", header.SerializeAsString());
    // Tensors lie back to back in the shard, and offset is where the next one starts: after a
    // first tensor of 24 bytes the second has offset 24.
    std::int64_t offset = 0;
    for (const auto& [key, value] : variables_) {
        const auto* bytes = reinterpret_cast<const std::byte*>(value.data<std::uint8_t>());
        data.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(value.byte_size()));
        tfproto::BundleEntryProto entry;
        entry.set_dtype(proto_dtype(value.dtype()));
        set_shape(*entry.mutable_shape(), value.shape());
        entry.set_offset(offset);
        entry.set_size(static_cast<std::int64_t>(value.byte_size()));
        // The checksum covers exactly the bytes written for this tensor and is stored masked, as
        // TensorFlow's checkpoint format expects.
        entry.set_crc32c(tf::mask_crc(tf::crc32c({bytes, value.byte_size()})));
        offset += static_cast<std::int64_t>(value.byte_size());
        table.Add(key, entry.SerializeAsString());
    }
    // Finish writes the rest of the table but does not close the file, so Close has to follow it.
    // The state of data also shows a shard that could not be opened, since its writes then fail.
    if (!table.Finish().ok() || !file->Close().ok() || !data) return fail("cannot write the variables");
    return {};
}

// Draws from a normal distribution around 0 with scale as its standard deviation, which must be
// above zero. The generator starts from seed on each call, so the same shape, seed and scale give
// the same tensor again with the same standard library.
tf::Tensor random_tensor(const tf::Shape& shape, unsigned seed, float scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    tf::Tensor t(tf::DType::f32, shape);
    for (std::int64_t i = 0; i < t.size(); ++i) t.data<float>()[i] = dist(rng);
    return t;
}

}  // namespace quill::test
