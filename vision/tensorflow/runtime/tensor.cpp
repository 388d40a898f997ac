/*
 * Implements tensor storage and the decoding of protobuf constants into it. The byte count comes
 * from element type and shape, allocate() supplies an aligned buffer of that size, and the
 * construction helpers then fill it. tensor_from_proto() checks type and dimensions before it
 * builds a Tensor, so a malformed constant becomes an error before memory is reserved. Copies and
 * reshapes share one reference-counted buffer, so elements must be written before a tensor is
 * handed on.
 */
#include "vision/tensorflow/runtime/tensor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graph.pb.h"

namespace quill::tf {

const char* dtype_name(DType dtype) {
    switch (dtype) {
        case DType::f32: return "float";
        case DType::i32: return "int32";
        case DType::i64: return "int64";
        case DType::boolean: return "bool";
    }
    return "?";
}

std::size_t dtype_size(DType dtype) {
    switch (dtype) {
        case DType::f32: return 4;
        case DType::i32: return 4;
        case DType::i64: return 8;
        case DType::boolean: return 1;
    }
    return 1;
}

Result<DType> dtype_from_proto(int proto_dtype) {
    switch (proto_dtype % 100) {  // reference types are the value type + 100
        case tfproto::DT_FLOAT: return DType::f32;
        case tfproto::DT_INT32: return DType::i32;
        case tfproto::DT_INT64: return DType::i64;
        case tfproto::DT_BOOL: return DType::boolean;
        default: break;
    }
    // The name is looked up without the reference offset, so 107 is reported under the name of 7.
    // A number the enum does not know is printed unreduced.
    const auto* descriptor = tfproto::DataType_descriptor()->FindValueByNumber(proto_dtype % 100);
    return fail("Unsupported tensor type " + (descriptor ? descriptor->name() : std::to_string(proto_dtype)));
}

// The empty shape is a scalar and yields 1, while a zero dimension yields 0. Sizes of -1 are
// multiplied like others, so unknown dimensions must be resolved before this count is used for
// storage.
std::int64_t num_elements(const Shape& shape) {
    std::int64_t n = 1;
    for (auto d : shape) n *= d;
    return n;
}

std::string shape_string(const Shape& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) out += ",";
        out += std::to_string(shape[i]);
    }
    return out + "]";
}

namespace {
constexpr std::size_t kAlignment = 64;

std::shared_ptr<std::byte[]> allocate(std::size_t bytes, bool zero) {
    // At least one byte is requested, so a tensor with no elements still owns a buffer and valid()
    // stays true for it.
    auto* raw = static_cast<std::byte*>(::operator new[](std::max<std::size_t>(bytes, 1), std::align_val_t(kAlignment)));
    if (zero) std::memset(raw, 0, bytes);
    // Memory from the aligned operator new[] must be released with the same alignment; the default
    // deleter of shared_ptr would not pass it.
    return std::shared_ptr<std::byte[]>(raw, [](std::byte* p) { ::operator delete[](p, std::align_val_t(kAlignment)); });
}
}  // namespace

Tensor::Tensor(DType dtype, Shape shape) : dtype_(dtype), shape_(std::move(shape)) {
    buffer_ = allocate(byte_size(), true);
}

Tensor Tensor::uninitialized(DType dtype, Shape shape) {
    Tensor t;
    t.dtype_ = dtype;
    t.shape_ = std::move(shape);
    t.buffer_ = allocate(t.byte_size(), false);
    return t;
}

Tensor Tensor::reshaped(Shape shape) const {
    // Only the shape is replaced; the buffer stays shared and the element count is not checked. A
    // [2,3] tensor may become [6], but [7] would make size() reach past the storage.
    Tensor out = *this;
    out.shape_ = std::move(shape);
    return out;
}

std::int64_t Tensor::int_at(std::int64_t i) const {
    if (dtype_ == DType::i64) return data<std::int64_t>()[i];
    if (dtype_ == DType::i32) return data<std::int32_t>()[i];
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (dtype_ == DType::f32) return static_cast<std::int64_t>(data<float>()[i]);
    return data<std::uint8_t>()[i];
}

Tensor Tensor::scalar_f32(float value) { return from_floats({}, {&value, 1}); }

Tensor Tensor::from_floats(Shape shape, std::span<const float> values) {
    Tensor t(DType::f32, std::move(shape));
    // A short list leaves the tail at the constructor's zeros and a long one is cut off: three
    // values for shape [2,2] leave the last element 0.
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), static_cast<std::size_t>(t.size())), t.data<float>());
    return t;
}

Tensor Tensor::from_ints(DType dtype, Shape shape, std::span<const std::int64_t> values) {
    Tensor t(dtype, std::move(shape));
    for (std::int64_t i = 0; i < t.size() && i < static_cast<std::int64_t>(values.size()); ++i) {
        if (dtype == DType::i64) t.data<std::int64_t>()[i] = values[static_cast<std::size_t>(i)];
        else t.data<std::int32_t>()[i] = static_cast<std::int32_t>(values[static_cast<std::size_t>(i)]);
    }
    return t;
}

Result<Shape> shape_from_proto(const tfproto::TensorShapeProto& proto) {
    if (proto.unknown_rank()) return fail("Tensor shape of unknown rank");
    Shape shape;
    // Dimensions of -1 pass through unchanged; a caller that needs a concrete shape has to reject
    // them, as tensor_from_proto() does.
    for (const auto& d : proto.dim()) shape.push_back(d.size());
    return shape;
}

namespace {
template <typename Dst, typename Field>
void fill_repeated(Dst* out, std::int64_t n, const Field& values) {
    if (values.empty()) return;
    for (std::int64_t i = 0; i < n; ++i) {
        // The index stops at the last value: for n = 4 and values {7, 9} the result is 7, 9, 9, 9.
        // With no values at all, the early return keeps the zero fill.
        out[i] = static_cast<Dst>(values[static_cast<int>(std::min<std::int64_t>(i, values.size() - 1))]);
    }
}
}  // namespace

Result<Tensor> tensor_from_proto(const tfproto::TensorProto& proto) {
    auto dtype = dtype_from_proto(proto.dtype());
    if (!dtype) return fail(dtype.error());
    auto shape = shape_from_proto(proto.tensor_shape());
    if (!shape) return fail(shape.error());
    // This must precede the Tensor constructor, where a negative element count would turn into a
    // huge unsigned byte size.
    for (auto d : *shape) {
        if (d < 0) return fail("Constant tensor with a negative dimension");
    }
    Tensor t(*dtype, *shape);
    const auto n = t.size();
    if (!proto.tensor_content().empty()) {
        // Raw content has to match exactly, since it is copied as one block: an f32 tensor of
        // shape [2,3] needs 24 bytes. Unlike the typed fields, it is never extended by repetition.
        if (proto.tensor_content().size() != t.byte_size()) {
            return fail("Constant tensor content of " + std::to_string(proto.tensor_content().size()) +
                        " bytes does not match shape " + shape_string(*shape));
        }
        std::memcpy(t.bytes(), proto.tensor_content().data(), t.byte_size());
        return t;
    }
    switch (*dtype) {
        case DType::f32: fill_repeated(t.data<float>(), n, proto.float_val()); break;
        case DType::i32: fill_repeated(t.data<std::int32_t>(), n, proto.int_val()); break;
        case DType::i64: fill_repeated(t.data<std::int64_t>(), n, proto.int64_val()); break;
        case DType::boolean: fill_repeated(t.data<std::uint8_t>(), n, proto.bool_val()); break;
    }
    return t;
}

}  // namespace quill::tf
