// A dense, immutable-once-built tensor of the saved-model runtime.
//
// Copies share the element buffer; kernels never write into their inputs, so a
// Tensor may be read from any number of threads. Elements are row-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace quill::tfproto {
class TensorProto;
class TensorShapeProto;
}  // namespace quill::tfproto

namespace quill::tf {

enum class DType : std::uint8_t { f32, i32, i64, boolean };

using Shape = std::vector<std::int64_t>;

const char* dtype_name(DType dtype);
std::size_t dtype_size(DType dtype);
// The runtime type of a TensorFlow DataType number, or an error naming it.
Result<DType> dtype_from_proto(int proto_dtype);

std::int64_t num_elements(const Shape& shape);
// "[1,224,224,3]"
std::string shape_string(const Shape& shape);

class Tensor {
public:
    Tensor() = default;
    // Zero-filled storage for `shape`.
    Tensor(DType dtype, Shape shape);
    // Storage for `shape` left as it is: for kernels that write every element.
    static Tensor uninitialized(DType dtype, Shape shape);

    DType dtype() const { return dtype_; }
    const Shape& shape() const { return shape_; }
    std::int64_t rank() const { return static_cast<std::int64_t>(shape_.size()); }
    std::int64_t dim(std::int64_t i) const { return shape_[static_cast<std::size_t>(i)]; }
    std::int64_t size() const { return num_elements(shape_); }
    std::size_t byte_size() const { return static_cast<std::size_t>(size()) * dtype_size(dtype_); }
    bool valid() const { return buffer_ != nullptr; }

    // Typed views; the caller has checked dtype(). Mutable access is for the
    // kernel that just created the tensor.
    template <typename T> T* data() { return reinterpret_cast<T*>(buffer_.get()); }
    template <typename T> const T* data() const { return reinterpret_cast<const T*>(buffer_.get()); }
    std::span<const float> floats() const { return {data<float>(), static_cast<std::size_t>(size())}; }
    std::byte* bytes() { return buffer_.get(); }

    // Same elements under another shape with the same element count.
    Tensor reshaped(Shape shape) const;

    // Element `i` of an i32 or i64 tensor as 64 bits.
    std::int64_t int_at(std::int64_t i) const;

    static Tensor scalar_f32(float value);
    static Tensor from_floats(Shape shape, std::span<const float> values);
    static Tensor from_ints(DType dtype, Shape shape, std::span<const std::int64_t> values);

private:
    DType dtype_ = DType::f32;
    Shape shape_;
    std::shared_ptr<std::byte[]> buffer_;
};

Result<Shape> shape_from_proto(const tfproto::TensorShapeProto& proto);
// A Const node's value (tensor_content or the typed repeated fields, with the
// last value repeated to fill the shape as TensorFlow does).
Result<Tensor> tensor_from_proto(const tfproto::TensorProto& proto);

}  // namespace quill::tf
