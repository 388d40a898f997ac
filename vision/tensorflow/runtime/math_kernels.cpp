// Elementwise arithmetic with NumPy-style broadcasting, reductions, Cast and
// ArgMax. Arithmetic works on float32, int32 and int64 alike.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/tensorflow/runtime/kernel.h"

namespace quill::tf {

namespace {

// Aligns the shapes at their last axis, reads missing leading axes as 1 and takes the size that is
// not 1 from each pair. [2, 1, 3] with [4, 1] gives [2, 4, 3], while 3 against 4 fails. A zero
// axis pairs only with 0 or 1 and stays 0, so the result is then empty.
Result<Shape> broadcast_shape(const Shape& a, const Shape& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Shape out(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        const std::int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        const std::int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1) {
            return fail("Incompatible shapes: " + shape_string(a) + " vs. " + shape_string(b));
        }
        out[i] = da == 1 ? db : da;
    }
    return out;
}

// Strides of `shape` seen from `out` (0 along broadcast axes).
std::vector<std::int64_t> broadcast_strides(const Shape& shape, const Shape& out) {
    // For `out` [2, 4, 3], shape [2, 1, 3] yields strides [3, 0, 1] and shape [4, 1] yields [0, 1,
    // 0]. Axes that `shape` lacks keep the initial 0, so moving along them rereads the same
    // elements.
    std::vector<std::int64_t> strides(out.size(), 0);
    std::int64_t stride = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        // `shape` must not have more axes than `out`, or this unsigned subtraction wraps.
        // broadcast_shape ensures that by giving the result the larger of the two ranks.
        const std::size_t o = i + (out.size() - shape.size());
        strides[o] = shape[i] == 1 ? 0 : stride;
        stride *= shape[i];
    }
    return strides;
}

// Needs `out` to be allocated already with the broadcast shape of a and b, and all three tensors
// to hold elements of type T. Two flat loops handle equal shapes and a single-element b; other
// pairs go through the strided loop at the end.
template <typename T, typename F>
void broadcast_apply(const Tensor& a, const Tensor& b, Tensor& out, F f) {
    const T* pa = a.data<T>();
    const T* pb = b.data<T>();
    T* po = out.data<T>();
    const auto n = out.size();
    if (a.shape() == b.shape()) {
        for (std::int64_t i = 0; i < n; ++i) po[i] = f(pa[i], pb[i]);
        return;
    }
    // With one element in b, `out` holds exactly as many elements as a, in the same order, even if
    // b has more axes: a [3] with b [1, 1] gives [1, 3]. One index therefore serves both a and
    // `out`. A single-element a takes the strided path instead.
    if (b.size() == 1) {
        const T v = pb[0];
        for (std::int64_t i = 0; i < n; ++i) po[i] = f(pa[i], v);
        return;
    }
    const Shape& shape = out.shape();
    const std::size_t rank = shape.size();
    const auto sa = broadcast_strides(a.shape(), shape), sb = broadcast_strides(b.shape(), shape);
    // The rank is at least 1 here: a rank 0 result needs two rank 0 operands, and those have equal
    // shapes and returned above.
    const std::int64_t inner = shape[rank - 1], ia = sa[rank - 1], ib = sb[rank - 1];
    std::vector<std::int64_t> index(rank, 0);
    // Each pass fills one innermost row of `out`, with `index` holding the position on the outer
    // axes. For a [2, 1, 3] and b [4, 1] the fifth row has base 12 and index [1, 0], so a is read
    // from offset 3 and b from offset 0.
    for (std::int64_t base = 0; base < n; base += inner) {
        std::int64_t oa = 0, ob = 0;
        for (std::size_t d = 0; d + 1 < rank; ++d) {
            oa += index[d] * sa[d];
            ob += index[d] * sb[d];
        }
        for (std::int64_t i = 0; i < inner; ++i) po[base + i] = f(pa[oa + i * ia], pb[ob + i * ib]);
        // Advances the outer index like an odometer: the axis next to the innermost moves first,
        // and a full axis resets to 0 and carries to the one before it. The innermost axis is left
        // out because the row loop has already covered it.
        for (std::size_t d = rank - 1; d-- > 0;) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
}

// Wraps f as a two-operand kernel. The node's attributes are ignored and the operands are checked
// on each run. `op` is captured as a bare pointer, so it must point to text that outlives the
// kernel, such as a string literal.
template <typename F>
KernelFactory binary(const char* op, F f) {
    return [op, f](const NodeAttrs&) -> Result<Kernel> {
        return Kernel([op, f](const KernelContext&, Inputs in, Outputs& out) -> Status {
            if (auto s = expect_inputs(in, 2, op); !s) return s;
            const Tensor& a = *in[0];
            const Tensor& b = *in[1];
            // Operands are never promoted to a common type; int32 with float32 is an error, and
            // the graph has to convert one side first, for instance with Cast.
            if (a.dtype() != b.dtype()) {
                return fail(std::string(op) + ": operand types differ (" + dtype_name(a.dtype()) + " vs " + dtype_name(b.dtype()) + ")");
            }
            auto shape = broadcast_shape(a.shape(), b.shape());
            if (!shape) return fail(std::string(op) + ": " + shape.error().message);
            out.assign(1, Tensor(a.dtype(), *shape));
            if (out[0].size() == 0) return {};
            // f is a generic lambda instantiated for each element type, so integer operands stay
            // in integer arithmetic and do not pass through float. The element type is known only
            // when the tensors arrive, hence the switch on each run.
            switch (a.dtype()) {
                case DType::f32: broadcast_apply<float>(a, b, out[0], [&](float x, float y) { return f(x, y); }); break;
                case DType::i32: broadcast_apply<std::int32_t>(a, b, out[0], [&](std::int32_t x, std::int32_t y) { return static_cast<std::int32_t>(f(x, y)); }); break;
                case DType::i64: broadcast_apply<std::int64_t>(a, b, out[0], [&](std::int64_t x, std::int64_t y) { return static_cast<std::int64_t>(f(x, y)); }); break;
                case DType::boolean: return fail(std::string(op) + " on bool tensors is not supported");
            }
            return {};
        });
    };
}

// Counterpart of `binary` for one operand, limited to float32. It runs serially on the calling
// thread and ignores the kernel context; `op` has the same lifetime rule.
template <typename F>
KernelFactory unary_math(const char* op, F f) {
    return [op, f](const NodeAttrs&) -> Result<Kernel> {
        return Kernel([op, f](const KernelContext&, Inputs in, Outputs& out) -> Status {
            if (auto s = expect_inputs(in, 1, op); !s) return s;
            if (in[0]->dtype() != DType::f32) return fail(std::string(op) + " needs a float input");
            out.assign(1, Tensor(DType::f32, in[0]->shape()));
            const float* src = in[0]->data<float>();
            float* dst = out[0].data<float>();
            for (std::int64_t i = 0; i < in[0]->size(); ++i) dst[i] = f(src[i]);
            return {};
        });
    };
}

// Axes from an int tensor, normalised to [0, rank), sorted, unique.
Result<std::vector<std::int64_t>> read_axes(const Tensor& axes, std::int64_t rank) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < axes.size(); ++i) {
        std::int64_t a = axes.int_at(i);
        // Negative axes count from the end. With rank 4, [-1, 3, 1] becomes [3, 3, 1] here and
        // leaves the function as [1, 3]. Rank 0 has no valid axis, so any entry fails, while an
        // empty tensor gives an empty list.
        if (a < 0) a += rank;
        // Reads the axis again so that the message shows the value as the graph supplied it, not
        // the shifted one.
        if (a < 0 || a >= rank) return fail("reduction axis " + std::to_string(axes.int_at(i)) + " out of range for rank " + std::to_string(rank));
        out.push_back(a);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

enum class Reduce { mean, sum, max, min, prod };

// Walks x once in memory order and folds each element into the accumulator at offset `o`, in
// double for every T. `out` needs one element per combination of kept axes. The extra axes of size
// 1 from keep_dims do not change those offsets, so this function need not know about them.
template <typename T>
void reduce_into(const Tensor& x, const std::vector<bool>& reduced, Tensor& out, Reduce kind) {
    const Shape& shape = x.shape();
    const std::size_t rank = shape.size();
    // Output strides over the kept axes.
    std::vector<std::int64_t> out_stride(rank, 0);
    std::int64_t stride = 1;
    // Reduced axes keep stride 0, so moving along them stays on the same accumulator. For shape
    // [2, 3] with axis 0 reduced the strides are [0, 1], and `o` runs 0, 1, 2, 0, 1, 2.
    for (std::size_t d = rank; d-- > 0;) {
        if (!reduced[d]) {
            out_stride[d] = stride;
            stride *= shape[d];
        }
    }
    const auto n_out = out.size();
    std::vector<double> acc(static_cast<std::size_t>(n_out));
    // Each seed is neutral for its operation, so the first element of a group is taken over
    // unchanged. A sum must start at 0 and a product at 1; an infinite seed loses to any finite
    // element.
    const double init = kind == Reduce::max ? -std::numeric_limits<double>::infinity()
                        : kind == Reduce::min ? std::numeric_limits<double>::infinity()
                        : kind == Reduce::prod ? 1.0 : 0.0;
    std::fill(acc.begin(), acc.end(), init);
    std::vector<std::int64_t> index(rank, 0);
    const T* src = x.data<T>();
    std::int64_t o = 0;
    for (std::int64_t i = 0; i < x.size(); ++i) {
        const double v = static_cast<double>(src[i]);
        double& a = acc[static_cast<std::size_t>(o)];
        switch (kind) {
            case Reduce::mean:
            case Reduce::sum: a += v; break;
            case Reduce::max: a = std::max(a, v); break;
            case Reduce::min: a = std::min(a, v); break;
            case Reduce::prod: a *= v; break;
        }
        // Moves `index` and `o` together, last axis first. When an axis is full, its whole
        // contribution to `o` is taken back before the carry, so `o` need not be recomputed from
        // the index for each element.
        for (std::size_t d = rank; d-- > 0;) {
            o += out_stride[d];
            if (++index[d] < shape[d]) break;
            o -= out_stride[d] * shape[d];
            index[d] = 0;
        }
    }
    // Elements per group: [2, 3] reduced over axis 0 has 6 inputs and 3 outputs, so 2. An output
    // without elements would divide by zero, hence the fallback of 1.
    const double count = n_out ? static_cast<double>(x.size()) / static_cast<double>(n_out) : 1.0;
    T* dst = out.data<T>();
    for (std::int64_t i = 0; i < n_out; ++i) {
        // For integer tensors the cast drops the fraction, so the int32 mean of 1, 2 and 2 is 1.
        // Division comes last and only for the mean; the other kinds copy the accumulator.
        dst[i] = static_cast<T>(kind == Reduce::mean ? acc[static_cast<std::size_t>(i)] / count : acc[static_cast<std::size_t>(i)]);
    }
}

// keep_dims is an attribute and is fixed when the kernel is built, while the axes arrive as the
// second input and may differ from run to run. The output shape is therefore worked out on each
// run.
KernelFactory reduction(Reduce kind) {
    return [kind](const NodeAttrs& attrs) -> Result<Kernel> {
        const bool keep = attrs.get_bool("keep_dims", false);
        return Kernel([kind, keep](const KernelContext&, Inputs in, Outputs& out) -> Status {
            if (auto s = expect_inputs(in, 2, "reduction"); !s) return s;
            const Tensor& x = *in[0];
            auto axes = read_axes(*in[1], x.rank());
            if (!axes) return fail(axes.error());
            // One flag per axis of x drives both the output shape and reduce_into, so the two
            // cannot disagree. With an empty axes tensor no flag is set, the shape stays that of x
            // and each element forms its own group.
            std::vector<bool> reduced(static_cast<std::size_t>(x.rank()), false);
            for (auto a : *axes) reduced[static_cast<std::size_t>(a)] = true;
            Shape shape;
            for (std::int64_t d = 0; d < x.rank(); ++d) {
                if (!reduced[static_cast<std::size_t>(d)]) shape.push_back(x.dim(d));
                else if (keep) shape.push_back(1);
            }
            out.assign(1, Tensor(x.dtype(), shape));
            switch (x.dtype()) {
                case DType::f32: reduce_into<float>(x, reduced, out[0], kind); break;
                case DType::i32: reduce_into<std::int32_t>(x, reduced, out[0], kind); break;
                case DType::i64: reduce_into<std::int64_t>(x, reduced, out[0], kind); break;
                case DType::boolean: return fail("reductions over bool tensors are not supported");
            }
            return {};
        });
    };
}

// Plain static_cast for each element, so float to integer truncates towards zero: 2.7 becomes 2
// and -2.7 becomes -2.
template <typename From, typename To>
void convert(const Tensor& x, Tensor& out) {
    const From* src = x.data<From>();
    To* dst = out.data<To>();
    for (std::int64_t i = 0; i < x.size(); ++i) dst[i] = static_cast<To>(src[i]);
}

template <typename From>
void convert_from(const Tensor& x, Tensor& out) {
    switch (out.dtype()) {
        case DType::f32: convert<From, float>(x, out); break;
        case DType::i32: convert<From, std::int32_t>(x, out); break;
        case DType::i64: convert<From, std::int64_t>(x, out); break;
        case DType::boolean: {
            // Bool elements are stored as bytes, and the test against zero turns any other value
            // into 1. Converting through a byte cast would truncate 0.5 to 0 and make it false.
            const From* src = x.data<From>();
            for (std::int64_t i = 0; i < x.size(); ++i) out.data<std::uint8_t>()[i] = src[i] != From(0);
            break;
        }
    }
}

// The target type comes from the attribute, so a node without a usable DstT fails when it is
// built. The source type is taken from the tensor on each run; the two nested switches, here and
// in convert_from, cover the pairs.
Result<Kernel> make_cast(const NodeAttrs& attrs) {
    auto to = attrs.get_type("DstT");
    if (!to) return fail(to.error());
    return Kernel([to = *to](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "Cast"); !s) return s;
        const Tensor& x = *in[0];
        out.assign(1, Tensor(to, x.shape()));
        switch (x.dtype()) {
            case DType::f32: convert_from<float>(x, out[0]); break;
            case DType::i32: convert_from<std::int32_t>(x, out[0]); break;
            case DType::i64: convert_from<std::int64_t>(x, out[0]); break;
            case DType::boolean: convert_from<std::uint8_t>(x, out[0]); break;
        }
        return {};
    });
}

Result<Kernel> make_argmax(const NodeAttrs& attrs) {
    auto out_type = attrs.get_type("output_type");
    // A failed lookup of output_type is not an error; the indices are then int64.
    const DType type = out_type ? *out_type : DType::i64;
    return Kernel([type](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "ArgMax"); !s) return s;
        const Tensor& x = *in[0];
        if (x.dtype() != DType::f32) return fail("ArgMax needs a float input");
        auto axes = read_axes(*in[1], x.rank());
        if (!axes || axes->size() != 1) return fail("ArgMax needs one valid axis");
        const std::int64_t axis = (*axes)[0];
        // x is seen as outer * len * inner, with the searched axis in the middle. For shape [2, 3,
        // 4] and axis 1 that is 2 * 3 * 4, and the output shape is [2, 4].
        std::int64_t outer = 1, inner = 1;
        Shape shape;
        for (std::int64_t d = 0; d < x.rank(); ++d) {
            if (d < axis) outer *= x.dim(d);
            if (d > axis) inner *= x.dim(d);
            if (d != axis) shape.push_back(x.dim(d));
        }
        const std::int64_t len = x.dim(axis);
        out.assign(1, Tensor(type, shape));
        for (std::int64_t o = 0; o < outer; ++o) {
            for (std::int64_t i = 0; i < inner; ++i) {
                // Start of one line along the axis, whose elements lie `inner` apart. In the [2,
                // 3, 4] case o = 1 and i = 2 start at offset 14 and visit 14, 18 and 22; the
                // result goes to output element 6.
                const float* p = x.data<float>() + o * len * inner + i;
                std::int64_t best = 0;
                for (std::int64_t k = 1; k < len; ++k) {
                    if (p[k * inner] > p[best * inner]) best = k;  // first maximum, as TensorFlow
                }
                if (type == DType::i64) out[0].data<std::int64_t>()[o * inner + i] = best;
                else out[0].data<std::int32_t>()[o * inner + i] = static_cast<std::int32_t>(best);
            }
        }
        return {};
    });
}

}  // namespace

// Each entry gives an op name, the names of its outputs and the factory that builds its kernel.
// Add and AddV2 share one factory, as do RealDiv and Div, so error messages of the second name
// carry the first.
void register_math_ops(OpTable& table) {
    auto add = binary("Add", [](auto a, auto b) { return a + b; });
    table.push_back({"Add", {{"z"}, add}});
    table.push_back({"AddV2", {{"z"}, add}});
    table.push_back({"Sub", {{"z"}, binary("Sub", [](auto a, auto b) { return a - b; })}});
    table.push_back({"Mul", {{"z"}, binary("Mul", [](auto a, auto b) { return a * b; })}});
    // Integer division by zero is undefined in C++, so it yields 0 here. Floats skip the test and
    // follow IEEE rules: 7 / 0 gives 0 for int32 and infinity for float32. Other integer quotients
    // truncate, so 7 / 2 is 3.
    auto div = binary("RealDiv", [](auto a, auto b) { return b == decltype(b)(0) && !std::is_floating_point_v<decltype(b)> ? decltype(b)(0) : a / b; });
    table.push_back({"RealDiv", {{"z"}, div}});
    table.push_back({"Div", {{"z"}, div}});
    table.push_back({"Maximum", {{"z"}, binary("Maximum", [](auto a, auto b) { return a > b ? a : b; })}});
    table.push_back({"Minimum", {{"z"}, binary("Minimum", [](auto a, auto b) { return a < b ? a : b; })}});
    table.push_back({"SquaredDifference", {{"z"}, binary("SquaredDifference", [](auto a, auto b) { return (a - b) * (a - b); })}});
    table.push_back({"Rsqrt", {{"y"}, unary_math("Rsqrt", [](float v) { return 1.0f / std::sqrt(v); })}});
    table.push_back({"Sqrt", {{"y"}, unary_math("Sqrt", [](float v) { return std::sqrt(v); })}});
    table.push_back({"Square", {{"y"}, unary_math("Square", [](float v) { return v * v; })}});
    table.push_back({"Exp", {{"y"}, unary_math("Exp", [](float v) { return std::exp(v); })}});
    table.push_back({"Neg", {{"y"}, unary_math("Neg", [](float v) { return -v; })}});
    table.push_back({"Mean", {{"output"}, reduction(Reduce::mean)}});
    table.push_back({"Sum", {{"output"}, reduction(Reduce::sum)}});
    table.push_back({"Max", {{"output"}, reduction(Reduce::max)}});
    table.push_back({"Min", {{"output"}, reduction(Reduce::min)}});
    table.push_back({"Prod", {{"output"}, reduction(Reduce::prod)}});
    table.push_back({"Cast", {{"y"}, make_cast}});
    table.push_back({"ArgMax", {{"output"}, make_argmax}});
}

}  // namespace quill::tf
