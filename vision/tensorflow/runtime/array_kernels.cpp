// Shape and layout kernels: Reshape, Squeeze, ExpandDims, Shape, StridedSlice,
// Slice, Pack, ConcatV2, Pad, Fill. They work on any element type.
#include <algorithm>
#include <cstring>

#include "vision/tensorflow/runtime/kernel.h"

namespace quill::tf {

namespace {

// Flattens the tensor in element order whatever its shape, so kernels can handle shape, axis and
// index inputs as plain vectors.
std::vector<std::int64_t> int_values(const Tensor& t) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(t.size()));
    for (std::int64_t i = 0; i < t.size(); ++i) v[static_cast<std::size_t>(i)] = t.int_at(i);
    return v;
}

// out[j] = in[start + j * step] per axis, for every output index j.
void gather_strided(const Tensor& in, Tensor& out, const std::vector<std::int64_t>& start, const std::vector<std::int64_t>& step) {
    // Nothing is bounds-checked here: callers must already have made sure that every start + index
    // * step lies inside its axis. Both vectors need one entry per input axis.
    const std::size_t rank = in.shape().size();
    const std::size_t elem = dtype_size(in.dtype());
    if (out.size() == 0) return;
    std::vector<std::int64_t> in_stride(rank, 1);
    // Row-major strides counted in elements: shape {2, 3, 4} gives {12, 4, 1}. Ranks 0 and 1 skip
    // the loop.
    for (std::size_t d = rank; d-- > 1;) in_stride[d - 1] = in_stride[d] * in.shape()[d];
    const Shape& os = out.shape();  // same rank as `in` here
    std::vector<std::int64_t> index(rank, 0);
    const auto* src = reinterpret_cast<const std::byte*>(in.data<std::uint8_t>());
    std::byte* dst = out.bytes();
    for (std::int64_t o = 0; o < out.size(); ++o) {
        std::int64_t offset = 0;
        for (std::size_t d = 0; d < rank; ++d) offset += (start[d] + index[d] * step[d]) * in_stride[d];
        // Copying elem raw bytes, not a typed value, is what lets one loop serve every element
        // type.
        std::memcpy(dst + o * static_cast<std::int64_t>(elem), src + offset * static_cast<std::int64_t>(elem), elem);
        // Counts like an odometer: the last axis moves fastest, and an axis reaching its length
        // returns to 0 and carries into the one before, matching the order in which dst is filled.
        for (std::size_t d = rank; d-- > 0;) {
            if (++index[d] < os[d]) break;
            index[d] = 0;
        }
    }
}

// The target shape comes from the second input at run time, so it is worked out on each call and
// not when the kernel is built.
Result<Kernel> make_reshape(const NodeAttrs&) {
    return Kernel([](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "Reshape"); !s) return s;
        Shape shape = int_values(*in[1]);
        std::int64_t known = 1, unknown = -1;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == -1) {
                if (unknown >= 0) return fail("Reshape: more than one -1 in " + shape_string(shape));
                unknown = static_cast<std::int64_t>(i);
            } else {
                known *= shape[i];
            }
        }
        // The -1 axis takes whatever the other axes leave: 12 elements into {3, -1} gives 12 / 3 =
        // 4. The test on known avoids dividing by zero. A division with a remainder is caught
        // below: {5, -1} becomes {5, 2}, and 10 is not 12.
        if (unknown >= 0 && known > 0) shape[static_cast<std::size_t>(unknown)] = in[0]->size() / known;
        if (num_elements(shape) != in[0]->size()) {
            // The shape is read again from the input so that the message shows the -1 as
            // requested, not the value filled in above.
            return fail("Reshape: cannot reshape a tensor of shape " + shape_string(in[0]->shape()) + " into " +
                        shape_string(int_values(*in[1])));
        }
        out.assign(1, in[0]->reshaped(shape));
        return {};
    });
}

// With no listed dimensions every axis of length 1 is dropped; otherwise only listed ones go, and
// each must have length 1. Negative entries count from the end: -2 on shape {1, 5, 1, 3} means
// axis 2 and gives {1, 5, 3}.
Result<Kernel> make_squeeze(const NodeAttrs& attrs) {
    auto dims = attrs.get_ints("squeeze_dims");
    return Kernel([dims](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "Squeeze"); !s) return s;
        const Tensor& x = *in[0];
        Shape shape;
        for (std::int64_t d = 0; d < x.rank(); ++d) {
            const bool listed = std::any_of(dims.begin(), dims.end(), [&](std::int64_t a) { return a == d || a + x.rank() == d; });
            if (listed && x.dim(d) != 1) return fail("Squeeze: dimension " + std::to_string(d) + " of " + shape_string(x.shape()) + " is not 1");
            if ((dims.empty() && x.dim(d) == 1) || listed) continue;
            shape.push_back(x.dim(d));
        }
        out.assign(1, x.reshaped(shape));
        return {};
    });
}

Result<Kernel> make_expand_dims(const NodeAttrs&) {
    return Kernel([](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "ExpandDims"); !s) return s;
        const Tensor& x = *in[0];
        std::int64_t axis = in[1]->int_at(0);
        // The result has one axis more than the input, so negative values count over rank + 1
        // positions: -1 on shape {3, 4} becomes 2 and gives {3, 4, 1}. For the same reason an axis
        // equal to the rank is valid and appends.
        if (axis < 0) axis += x.rank() + 1;
        if (axis < 0 || axis > x.rank()) return fail("ExpandDims: axis out of range");
        Shape shape = x.shape();
        shape.insert(shape.begin() + axis, 1);
        out.assign(1, x.reshaped(shape));
        return {};
    });
}

// Returns a one-dimensional tensor with one entry per input axis, as 32-bit integers unless
// out_type says otherwise. Only the input's shape is used, not its elements.
Result<Kernel> make_shape(const NodeAttrs& attrs) {
    auto type = attrs.get_type("out_type");
    const DType out_type = type ? *type : DType::i32;
    return Kernel([out_type](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "Shape"); !s) return s;
        const Shape& shape = in[0]->shape();
        out.assign(1, Tensor::from_ints(out_type, {static_cast<std::int64_t>(shape.size())}, shape));
        return {};
    });
}

Result<Kernel> make_strided_slice(const NodeAttrs& attrs) {
    const auto begin_mask = attrs.get_int("begin_mask", 0), end_mask = attrs.get_int("end_mask", 0);
    const auto shrink_mask = attrs.get_int("shrink_axis_mask", 0);
    // Either mask would break the one-to-one match between slice entries and input axes on which
    // the loop below relies, so such nodes are refused when the kernel is built.
    if (attrs.get_int("ellipsis_mask", 0) != 0 || attrs.get_int("new_axis_mask", 0) != 0) {
        return fail(attrs.error("ellipsis_mask and new_axis_mask are not supported"));
    }
    return Kernel([=](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 4, "StridedSlice"); !s) return s;
        const Tensor& x = *in[0];
        const auto begin = int_values(*in[1]), end = int_values(*in[2]), strides = int_values(*in[3]);
        if (begin.size() > static_cast<std::size_t>(x.rank()) || end.size() != begin.size() || strides.size() != begin.size()) {
            return fail("StridedSlice: slice arguments do not match " + shape_string(x.shape()));
        }
        const std::size_t rank = static_cast<std::size_t>(x.rank());
        std::vector<std::int64_t> start(rank, 0), step(rank, 1);
        // full keeps every input axis, as gather_strided needs equal ranks, while kept leaves out
        // the axes removed by the shrink mask. Both describe the same number of elements.
        Shape full(rank), kept;
        for (std::size_t d = 0; d < rank; ++d) {
            const std::int64_t dim = x.shape()[d];
            // Axes beyond the slice arguments are taken whole, with the preset start 0 and step 1.
            if (d >= begin.size()) {
                full[d] = dim;
                kept.push_back(dim);
                continue;
            }
            const std::int64_t s = strides[d];
            if (s == 0) return fail("StridedSlice: zero stride");
            auto norm = [&](std::int64_t v) { return v < 0 ? v + dim : v; };
            // A shrunk axis selects a single index and disappears from the result. Its end value
            // is ignored, and an index outside the axis is an error here, whereas ranges are
            // clamped.
            if (shrink_mask & (1 << d)) {
                const std::int64_t b = norm(begin[d]);
                if (b < 0 || b >= dim) return fail("StridedSlice: index " + std::to_string(begin[d]) + " out of bounds");
                start[d] = b;
                full[d] = 1;
                continue;
            }
            // A masked bound means as far as the stride's direction allows. Going backwards that
            // is from dim - 1 to just before element 0; this -1 must not pass through norm, which
            // would turn it into dim - 1.
            std::int64_t b = (begin_mask & (1 << d)) ? (s > 0 ? 0 : dim - 1) : norm(begin[d]);
            std::int64_t e = (end_mask & (1 << d)) ? (s > 0 ? dim : -1) : norm(end[d]);
            if (s > 0) {
                b = std::clamp<std::int64_t>(b, 0, dim);
                e = std::clamp<std::int64_t>(e, 0, dim);
            } else {
                // Going backwards, the end is exclusive at the low side, so the valid range shifts
                // down by one to -1..dim - 1.
                b = std::clamp<std::int64_t>(b, -1, dim - 1);
                e = std::clamp<std::int64_t>(e, -1, dim - 1);
            }
            // Divides the distance by the stride, rounding up. From 1 to 8 by 3: (7 + 2) / 3 = 3
            // elements, at 1, 4 and 7. From 4 to -1 by -2: (5 + 1) / 2 = 3 elements, at 4, 2 and
            // 0. Bounds that face the wrong way give an empty axis.
            const std::int64_t len = s > 0 ? (e > b ? (e - b + s - 1) / s : 0) : (b > e ? (b - e - s - 1) / -s : 0);
            start[d] = b;
            step[d] = s;
            full[d] = len;
            kept.push_back(len);
        }
        Tensor result(x.dtype(), full);
        gather_strided(x, result, start, step);
        // Removing axes of length 1 leaves the element order unchanged, so a reshape is enough to
        // drop them.
        out.assign(1, result.reshaped(kept));
        return {};
    });
}

Result<Kernel> make_slice(const NodeAttrs&) {
    return Kernel([](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 3, "Slice"); !s) return s;
        const Tensor& x = *in[0];
        const auto begin = int_values(*in[1]);
        auto size = int_values(*in[2]);
        if (begin.size() != static_cast<std::size_t>(x.rank()) || size.size() != begin.size()) return fail("Slice: begin and size do not match the rank");
        for (std::size_t d = 0; d < begin.size(); ++d) {
            // A size of -1 means everything from begin to the end of the axis. It is resolved
            // before the check, so a begin past the end is caught too: begin 7 on length 5 gives
            // size -2.
            if (size[d] == -1) size[d] = x.shape()[d] - begin[d];
            if (begin[d] < 0 || size[d] < 0 || begin[d] + size[d] > x.shape()[d]) {
                return fail("Slice: region out of bounds of " + shape_string(x.shape()));
            }
        }
        Tensor result(x.dtype(), size);
        // A slice is a strided gather with step 1 on every axis; the check above supplies the
        // bounds that gather_strided takes for granted.
        gather_strided(x, result, begin, std::vector<std::int64_t>(begin.size(), 1));
        out.assign(1, result);
        return {};
    });
}

// Copies `parts` (equal outer sizes) side by side along `axis` of `out`.
void concat_into(const std::vector<const Tensor*>& parts, std::int64_t axis, Tensor& out) {
    const std::size_t elem = dtype_size(out.dtype());
    std::int64_t outer = 1;
    for (std::int64_t d = 0; d < axis; ++d) outer *= out.dim(d);
    // A row is the run of elements from the concatenation axis inwards, contiguous in memory.
    // Joining {2, 3} and {2, 2} on axis 1 gives output rows of 5 made from rows of 3 and 2. An
    // outer size of 0 leaves nothing to copy and must not be divided by.
    const std::int64_t out_row = outer ? out.size() / outer : 0;
    std::int64_t column = 0;
    for (const Tensor* part : parts) {
        const std::int64_t row = outer ? part->size() / outer : 0;
        for (std::int64_t o = 0; o < outer; ++o) {
            // column is the number of elements earlier parts occupy in each output row. In that
            // example the second part's second row lands at 1 * 5 + 3 = 8.
            std::memcpy(out.bytes() + (o * out_row + column) * static_cast<std::int64_t>(elem),
                        reinterpret_cast<const std::byte*>(part->data<std::uint8_t>()) + o * row * static_cast<std::int64_t>(elem),
                        static_cast<std::size_t>(row) * elem);
        }
        column += row;
    }
}

// The last input is the axis and all those before it are values, so the number of inputs varies
// with the node.
Result<Kernel> make_concat(const NodeAttrs&) {
    return Kernel([](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (in.size() < 2) return fail("ConcatV2 needs at least one value and an axis");
        std::vector<const Tensor*> parts(in.begin(), in.end() - 1);
        const Tensor& first = *parts[0];
        std::int64_t axis = in.back()->int_at(0);
        if (axis < 0) axis += first.rank();
        if (axis < 0 || axis >= first.rank()) return fail("ConcatV2: axis out of range");
        Shape shape = first.shape();
        // The joined axis starts at 0 and gathers the length of each part in the loop, the first
        // included; the other axes must agree with the first part.
        shape[static_cast<std::size_t>(axis)] = 0;
        for (const Tensor* p : parts) {
            // These checks must come before the copy, because concat_into takes its element size
            // from the output and compares no shapes.
            if (p->dtype() != first.dtype() || p->rank() != first.rank()) return fail("ConcatV2: inputs differ in type or rank");
            for (std::int64_t d = 0; d < first.rank(); ++d) {
                if (d != axis && p->dim(d) != first.dim(d)) return fail("ConcatV2: shapes " + shape_string(first.shape()) + " and " + shape_string(p->shape()) + " differ");
            }
            shape[static_cast<std::size_t>(axis)] += p->dim(axis);
        }
        out.assign(1, Tensor(first.dtype(), shape));
        concat_into(parts, axis, out[0]);
        return {};
    });
}

// Stacking is done as a concatenation: each input gains an axis of length 1, and the parts are
// joined along it. Two inputs of shape {3, 4} on axis 0 become parts of {1, 3, 4} and a result of
// {2, 3, 4}.
Result<Kernel> make_pack(const NodeAttrs& attrs) {
    const auto axis_attr = attrs.get_int("axis", 0);
    return Kernel([axis_attr](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (in.empty()) return fail("Pack needs inputs");
        const Tensor& first = *in[0];
        // Negative axes count over the result's rank, one more than the inputs', as in ExpandDims.
        std::int64_t axis = axis_attr < 0 ? axis_attr + first.rank() + 1 : axis_attr;
        if (axis < 0 || axis > first.rank()) return fail("Pack: axis out of range");
        std::vector<const Tensor*> parts;
        Shape part_shape = first.shape();
        part_shape.insert(part_shape.begin() + axis, 1);
        std::vector<Tensor> reshaped;
        reshaped.reserve(in.size());
        for (const Tensor* t : in) {
            if (t->shape() != first.shape() || t->dtype() != first.dtype()) return fail("Pack: inputs differ in shape or type");
            reshaped.push_back(t->reshaped(part_shape));
        }
        // Pointers are taken only once reshaped is full, since a vector that grows may move its
        // elements; it must also outlive the concat_into call.
        for (const auto& t : reshaped) parts.push_back(&t);
        Shape shape = part_shape;
        shape[static_cast<std::size_t>(axis)] = static_cast<std::int64_t>(in.size());
        out.assign(1, Tensor(first.dtype(), shape));
        concat_into(parts, axis, out[0]);
        return {};
    });
}

Result<Kernel> make_pad(const NodeAttrs& attrs) {
    // One builder serves both ops: PadV2 brings the padding value as a third input, while Pad has
    // two inputs.
    const bool with_value = attrs.op() == "PadV2";
    return Kernel([with_value](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, with_value ? 3 : 2, "Pad"); !s) return s;
        const Tensor& x = *in[0];
        const auto pads = int_values(*in[1]);
        // The flattened paddings hold a before and after pair per axis: entries 2d and 2d + 1
        // belong to axis d. A length of 3 with the pair 1, 2 grows to 6.
        if (pads.size() != static_cast<std::size_t>(x.rank()) * 2) return fail("Pad: paddings do not match " + shape_string(x.shape()));
        Shape shape = x.shape();
        for (std::size_t d = 0; d < shape.size(); ++d) {
            if (pads[2 * d] < 0 || pads[2 * d + 1] < 0) return fail("Pad: negative padding");
            shape[d] += pads[2 * d] + pads[2 * d + 1];
        }
        out.assign(1, Tensor(x.dtype(), shape));
        Tensor& y = out[0];
        if (with_value && x.dtype() == DType::f32) std::fill_n(y.data<float>(), y.size(), in[2]->data<float>()[0]);
        // Past this point no axis has length 0, so row is positive and the loop below advances.
        if (x.size() == 0) return {};
        const std::size_t rank = shape.size(), elem = dtype_size(x.dtype());
        std::vector<std::int64_t> out_stride(rank, 1);
        for (std::size_t d = rank; d-- > 1;) out_stride[d - 1] = out_stride[d] * shape[d];
        // Elements along the last axis are adjacent in input and output alike, so each such run is
        // copied in one piece.
        const std::int64_t row = x.shape().back();
        std::vector<std::int64_t> index(rank, 0);
        for (std::int64_t base = 0; base < x.size(); base += row) {
            std::int64_t offset = 0;
            // The last index stays 0, so that axis adds just its front padding. For a 2x2 input
            // with paddings 1, 0, 2, 1 the output is 3x5, and the second row starts at (1 + 1) * 5
            // + 2 = 12.
            for (std::size_t d = 0; d < rank; ++d) offset += (index[d] + pads[2 * d]) * out_stride[d];
            std::memcpy(y.bytes() + offset * static_cast<std::int64_t>(elem),
                        reinterpret_cast<const std::byte*>(x.data<std::uint8_t>()) + base * static_cast<std::int64_t>(elem),
                        static_cast<std::size_t>(row) * elem);
            // Advances the outer axes only; the last one is covered by the row copy.
            for (std::size_t d = rank - 1; d-- > 0;) {
                if (++index[d] < x.shape()[d]) break;
                index[d] = 0;
            }
        }
        return {};
    });
}

// The first input gives the dimensions and the second the value, whose element type becomes the
// result's type.
Result<Kernel> make_fill(const NodeAttrs&) {
    return Kernel([](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "Fill"); !s) return s;
        const Tensor& value = *in[1];
        Tensor t(value.dtype(), int_values(*in[0]));
        const std::size_t elem = dtype_size(value.dtype());
        for (std::int64_t i = 0; i < t.size(); ++i) {
            // The source pointer does not advance: the first element of value is repeated in every
            // position.
            std::memcpy(t.bytes() + i * static_cast<std::int64_t>(elem), value.data<std::uint8_t>(), elem);
        }
        out.assign(1, t);
        return {};
    });
}

}  // namespace

// Each entry ties an op name to its list of output names and a builder. The builder reads the
// node's attributes once and returns the kernel, which then checks its inputs each time it runs.
// Pad and PadV2 share a builder that tells them apart by op name, so these strings must match the
// test in make_pad.
void register_array_ops(OpTable& table) {
    table.push_back({"Reshape", {{"output"}, make_reshape}});
    table.push_back({"Squeeze", {{"output"}, make_squeeze}});
    table.push_back({"ExpandDims", {{"output"}, make_expand_dims}});
    table.push_back({"Shape", {{"output"}, make_shape}});
    table.push_back({"StridedSlice", {{"output"}, make_strided_slice}});
    table.push_back({"Slice", {{"output"}, make_slice}});
    table.push_back({"ConcatV2", {{"output"}, make_concat}});
    table.push_back({"Pack", {{"output"}, make_pack}});
    table.push_back({"Pad", {{"output"}, make_pad}});
    table.push_back({"PadV2", {{"output"}, make_pad}});
    table.push_back({"Fill", {{"output"}, make_fill}});
}

}  // namespace quill::tf
