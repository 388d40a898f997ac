// Layer kernels: BiasAdd, FusedBatchNorm (inference), activations, Softmax,
// pooling and MatMul. Float32, NHWC.
#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Core>

#include "vision/tensorflow/runtime/fused_conv.h"
#include "vision/tensorflow/runtime/window.h"

namespace quill::tf {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

Status need_float(const Tensor& t, const char* op) {
    if (t.dtype() != DType::f32) return fail(std::string(op) + " needs a float input, got " + dtype_name(t.dtype()));
    return {};
}

// out = block(x) over one float input, in parallel blocks; `block(src, dst, n)`
// writes n outputs.
template <typename Block>
Kernel map_float(const char* op, Block block) {
    // The kernel keeps its own copy of `block` but only the pointer `op`, which must outlive it.
    // `block` must treat each element on its own, since it sees a slice of the tensor and cannot
    // tell where that slice begins.
    return [op, block](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, op); !s) return s;
        if (auto s = need_float(*in[0], op); !s) return s;
        const Tensor& x = *in[0];
        // Skipping the initial fill is fine because the slices together cover [0, size) and
        // `block` writes each output of its slice. A block that left gaps would expose leftover
        // memory.
        out.assign(1, Tensor::uninitialized(DType::f32, x.shape()));
        const float* src = x.data<float>();
        float* dst = out[0].data<float>();
        ctx.pool.parallel_for(x.size(), [&](std::int64_t b, std::int64_t e) { block(src + b, dst + b, e - b); });
        return {};
    };
}

// out = f(x) elementwise.
template <typename F>
Kernel unary_float(const char* op, F f) {
    // Turns a scalar function into the block form that map_float expects; the loop runs once per
    // slice.
    return map_float(op, [f](const float* src, float* dst, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) dst[i] = f(src[i]);
    });
}

// For activations without attributes. LeakyRelu has to read alpha first, so it calls unary_float
// directly from its own factory.
template <typename F>
KernelFactory unary_factory(const char* op, F f) {
    return [op, f](const NodeAttrs&) -> Result<Kernel> { return unary_float(op, f); };
}

// out = f(x) for an f written on Eigen arrays, so it runs in SIMD packets.
template <typename F>
KernelFactory array_factory(const char* op, F f) {
    return [op, f](const NodeAttrs&) -> Result<Kernel> {
        return map_float(op, [f](const float* src, float* dst, std::int64_t n) {
            // f returns a lazy Eigen expression that is evaluated only by this assignment. The
            // input Map is a temporary that lives until the end of the statement, so storing the
            // result of f in an `auto` variable first could leave it referring to dead objects.
            Eigen::Map<Eigen::ArrayXf>(dst, n) = f(Eigen::Map<const Eigen::ArrayXf>(src, n));
        });
    };
}

Result<Kernel> make_bias_add(const NodeAttrs& attrs) {
    // The layout is checked while the kernel is built, so a graph in another layout is refused
    // before any tensor is processed.
    if (attrs.get_string("data_format", "NHWC") != "NHWC") return fail(attrs.error("only NHWC is supported"));
    return Kernel([](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "BiasAdd"); !s) return s;
        const Tensor& x = *in[0];
        const Tensor& bias = *in[1];
        if (x.dtype() != DType::f32 || bias.dtype() != DType::f32) return fail("BiasAdd needs float inputs");
        // The bias runs along the last axis, which is the channel axis in NHWC. Any rank from 1 up
        // is accepted, so the same kernel serves the outputs of dense layers too.
        if (x.rank() < 1 || bias.rank() != 1 || bias.dim(0) != x.dim(x.rank() - 1)) {
            return fail("BiasAdd: bias " + shape_string(bias.shape()) + " does not match " + shape_string(x.shape()));
        }
        out.assign(1, Tensor::uninitialized(DType::f32, x.shape()));
        // Treats x as rows of c channels: [1, 2, 2, 3] gives 4 rows of 3. With no channels the row
        // count is set to 0, which avoids a division by zero.
        const std::int64_t c = bias.dim(0), rows = c ? x.size() / c : 0;
        const Eigen::Map<const Eigen::ArrayXf> b(bias.data<float>(), c);
        const float* src = x.data<float>();
        float* dst = out[0].data<float>();
        // Work is split by whole rows, so each slice writes its own part of the output and the
        // shared bias is only read.
        ctx.pool.parallel_for(rows, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                Eigen::Map<Eigen::ArrayXf>(dst + r * c, c) = Eigen::Map<const Eigen::ArrayXf>(src + r * c, c) + b;
            }
        });
        return {};
    });
}

Result<Kernel> make_batch_norm(const NodeAttrs& attrs) {
    if (attrs.get_string("data_format", "NHWC") != "NHWC") return fail(attrs.error("only NHWC is supported"));
    // The attribute defaults to true, so a node that does not state is_training is refused as
    // well.
    if (attrs.get_bool("is_training", true)) {
        return fail(attrs.error("is_training=true (batch statistics) is not supported for inference"));
    }
    const float epsilon = attrs.get_float("epsilon", kBatchNormDefaultEpsilon);
    // FusedBatchNormV3 has six outputs and the older two ops have five; this counts those after
    // the first.
    const std::size_t extra_outputs = attrs.op() == "FusedBatchNormV3" ? 5 : 4;
    return Kernel([epsilon, extra_outputs](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 5, "FusedBatchNorm"); !s) return s;
        const Tensor& x = *in[0];
        if (x.dtype() != DType::f32 || x.rank() < 1) return fail("FusedBatchNorm needs a float input");
        const std::int64_t c = x.dim(x.rank() - 1);
        // Inputs 1 to 4 are gamma, beta, mean and variance, in that order. Each needs exactly one
        // value per channel, because the loops below index them up to c without further checks.
        for (int i = 1; i < 5; ++i) {
            if (in[i]->dtype() != DType::f32 || in[i]->size() != c) return fail("FusedBatchNorm parameters do not match the depth");
        }
        // y = x * scale' + shift', scale' = gamma / sqrt(var + eps), shift' = beta - mean * scale'.
        std::vector<float> scale(static_cast<std::size_t>(c)), shift(static_cast<std::size_t>(c));
        // Folding the four parameters into two leaves one multiply and one add per element. With
        // gamma 2, beta 1, mean 3, variance 4 and epsilon 0, scale is 1 and shift is -2, so x = 5
        // gives 3, the same as 2 * (5 - 3) / 2 + 1.
        for (std::int64_t i = 0; i < c; ++i) {
            scale[i] = in[1]->data<float>()[i] / std::sqrt(in[4]->data<float>()[i] + epsilon);
            shift[i] = in[2]->data<float>()[i] - in[3]->data<float>()[i] * scale[i];
        }
        out.assign(1 + extra_outputs, Tensor());
        out[0] = Tensor::uninitialized(DType::f32, x.shape());
        // Inference does not update the statistics, so the mean and variance inputs are passed on
        // as outputs 1 and 2. The remaining outputs only need to exist with the right length, so
        // that a node reading them finds a tensor.
        out[1] = *in[3];
        out[2] = *in[4];
        for (std::size_t i = 3; i < out.size(); ++i) out[i] = Tensor(DType::f32, {c});
        const std::int64_t rows = c ? x.size() / c : 0;
        const float* src = x.data<float>();
        float* dst = out[0].data<float>();
        const Eigen::Map<const Eigen::ArrayXf> scales(scale.data(), c), shifts(shift.data(), c);
        ctx.pool.parallel_for(rows, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                Eigen::Map<Eigen::ArrayXf>(dst + r * c, c) = Eigen::Map<const Eigen::ArrayXf>(src + r * c, c) * scales + shifts;
            }
        });
        return {};
    });
}

// Normalises each row along the last axis. Softmax and LogSoftmax share the kernel, and the op
// name decides which of the two formulas is written.
Result<Kernel> make_softmax(const NodeAttrs& attrs) {
    const bool log = attrs.op() == "LogSoftmax";
    return Kernel([log](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "Softmax"); !s) return s;
        const Tensor& x = *in[0];
        if (x.dtype() != DType::f32 || x.rank() < 1) return fail("Softmax needs a float input of rank >= 1");
        out.assign(1, Tensor(DType::f32, x.shape()));
        // An empty last axis gives zero rows, which also keeps max_element below from being
        // dereferenced on an empty range.
        const std::int64_t c = x.dim(x.rank() - 1), rows = c ? x.size() / c : 0;
        for (std::int64_t r = 0; r < rows; ++r) {
            const float* src = x.data<float>() + r * c;
            float* dst = out[0].data<float>() + r * c;
            // Subtracting the maximum leaves the result unchanged and keeps finite inputs from
            // overflowing exp, since the exponents are at most 0. For [1000, 1001] the terms are
            // 0.368 and 1, the sum is 1.368 and the outputs are about 0.269 and 0.731.
            const float top = *std::max_element(src, src + c);
            double sum = 0;
            for (std::int64_t i = 0; i < c; ++i) sum += std::exp(static_cast<double>(src[i] - top));
            for (std::int64_t i = 0; i < c; ++i) {
                // The log form is computed directly, not as the log of the quotient. An element
                // 200 below the maximum gives about -200, whereas its probability would round to 0
                // in float and its log would be minus infinity.
                dst[i] = log ? static_cast<float>(src[i] - top - std::log(sum))
                             : static_cast<float>(std::exp(static_cast<double>(src[i] - top)) / sum);
            }
        }
        return {};
    });
}

Result<Kernel> make_pool(const NodeAttrs& attrs) {
    auto window = read_window_attrs(attrs);
    if (!window) return fail(window.error());
    auto ksize = attrs.get_ints("ksize");
    // Windows over the batch or channel axis are rejected here, so the loops below only slide over
    // height and width and treat channels independently.
    if (ksize.size() != 4 || ksize[0] != 1 || ksize[3] != 1) return fail(attrs.error("ksize must be [1, h, w, 1]"));
    const bool is_max = attrs.op() == "MaxPool";
    return Kernel([w = *window, kh = ksize[1], kw = ksize[2], is_max](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "Pool"); !s) return s;
        const Tensor& x = *in[0];
        if (x.dtype() != DType::f32 || x.rank() != 4) return fail("pooling needs a 4-D float input, got " + shape_string(x.shape()));
        const std::int64_t n = x.dim(0), h = x.dim(1), wd = x.dim(2), c = x.dim(3);
        // window_1d supplies the output length and the leading padding for one spatial axis. The
        // loops use both, and the output shape is taken from the same values.
        auto rows = window_1d(w, 1, h, kh);
        auto cols = window_1d(w, 2, wd, kw);
        if (!rows || !cols) return fail("pooling window does not fit " + shape_string(x.shape()));
        out.assign(1, Tensor(DType::f32, {n, rows->out, cols->out, c}));
        const float* src = x.data<float>();
        float* dst = out[0].data<float>();
        // The unit of work is one output row of one image, so batches and single large images both
        // split. With 4 output rows per image, r = 6 is row 2 of image 1.
        ctx.pool.parallel_for(n * rows->out, [&](std::int64_t r0, std::int64_t r1) {
            // The accumulator belongs to the slice, so threads do not share it, and it is refilled
            // for each output position instead of being allocated again.
            std::vector<float> acc(static_cast<std::size_t>(c));
            for (std::int64_t r = r0; r < r1; ++r) {
                const std::int64_t b = r / rows->out, oy = r % rows->out;
                for (std::int64_t ox = 0; ox < cols->out; ++ox) {
                    std::fill(acc.begin(), acc.end(), is_max ? -std::numeric_limits<float>::infinity() : 0.0f);
                    std::int64_t count = 0;
                    for (std::int64_t ky = 0; ky < kh; ++ky) {
                        const std::int64_t iy = oy * w.stride_h - rows->pad_before + ky;
                        // Taps in the padding are skipped, not read as zeros. With stride 2 and
                        // padding 1, the first output row has its first tap at input row -1.
                        // Counting zeros there would pull negative maxima up to 0.
                        if (iy < 0 || iy >= h) continue;
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            const std::int64_t ix = ox * w.stride_w - cols->pad_before + kx;
                            if (ix < 0 || ix >= wd) continue;
                            const float* p = src + ((b * h + iy) * wd + ix) * c;
                            ++count;
                            if (is_max) for (std::int64_t i = 0; i < c; ++i) acc[i] = std::max(acc[i], p[i]);
                            else for (std::int64_t i = 0; i < c; ++i) acc[i] += p[i];
                        }
                    }
                    float* o = dst + (r * cols->out + ox) * c;
                    // Average pooling divides by the taps inside the image, as TensorFlow does.
                    for (std::int64_t i = 0; i < c; ++i) o[i] = is_max ? acc[i] : acc[i] / static_cast<float>(std::max<std::int64_t>(count, 1));
                }
            }
        });
        return {};
    });
}

Result<Kernel> make_matmul(const NodeAttrs& attrs) {
    const bool ta = attrs.get_bool("transpose_a", false), tb = attrs.get_bool("transpose_b", false);
    return Kernel([ta, tb](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "MatMul"); !s) return s;
        const Tensor& a = *in[0];
        const Tensor& b = *in[1];
        if (a.dtype() != DType::f32 || b.dtype() != DType::f32 || a.rank() != 2 || b.rank() != 2) {
            return fail("MatMul needs 2-D float inputs, got " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
        }
        // Shapes after the optional transposes: a [3, 2] with transpose_a and b [3, 4] give m = 2,
        // k = 3 and n = 4. Only k has to agree between the operands.
        const std::int64_t m = ta ? a.dim(1) : a.dim(0), k = ta ? a.dim(0) : a.dim(1);
        const std::int64_t kb = tb ? b.dim(1) : b.dim(0), n = tb ? b.dim(0) : b.dim(1);
        if (k != kb) return fail("MatMul: inner dimensions differ: " + shape_string(a.shape()) + " x " + shape_string(b.shape()));
        out.assign(1, Tensor(DType::f32, {m, n}));
        // The maps use the stored dimensions, before any transpose, and must be row-major to match
        // the tensor layout; Eigen's default is column-major.
        Eigen::Map<const RowMatrix> am(a.data<float>(), a.dim(0), a.dim(1));
        Eigen::Map<const RowMatrix> bm(b.data<float>(), b.dim(0), b.dim(1));
        Eigen::Map<RowMatrix> cm(out[0].data<float>(), m, n);
        if (!ta && !tb) {
            ctx.pool.parallel_for(m, [&](std::int64_t r0, std::int64_t r1) {
                // Result rows r0 to r1 depend on the same rows of a and on all of b, so slices can
                // be computed independently. noalias skips Eigen's temporary, which is valid
                // because the output was allocated just above and overlaps neither operand.
                cm.middleRows(r0, r1 - r0).noalias() = am.middleRows(r0, r1 - r0) * bm;
            });
        } else if (ta && tb) {
            cm.noalias() = am.transpose() * bm.transpose();
        } else if (ta) {
            cm.noalias() = am.transpose() * bm;
        } else {
            cm.noalias() = am * bm.transpose();
        }
        return {};
    });
}

}  // namespace

void register_nn_ops(OpTable& table) {
    table.push_back({"BiasAdd", {{"output"}, make_bias_add}});
    // The three versions share one list of six output names, though the kernel produces the sixth
    // only for FusedBatchNormV3.
    for (const char* op : {"FusedBatchNorm", "FusedBatchNormV2", "FusedBatchNormV3"}) {
        table.push_back({op, {{"y", "batch_mean", "batch_variance", "reserve_space_1", "reserve_space_2", "reserve_space_3"},
                              make_batch_norm}});
    }
    table.push_back({"Relu", {{"activations"}, array_factory("Relu", [](const auto& x) { return x.max(0.0f); })}});
    table.push_back({"Relu6", {{"activations"}, array_factory("Relu6", [](const auto& x) { return x.max(0.0f).min(6.0f); })}});
    // expm1 keeps precision for inputs just below zero, where exp(v) - 1 would cancel most digits.
    table.push_back({"Elu", {{"activations"}, unary_factory("Elu", [](float v) { return v < 0 ? std::expm1(v) : v; })}});
    // For large negative v the exponential overflows to infinity and the quotient becomes 0, which
    // is the correct limit.
    table.push_back({"Sigmoid", {{"y"}, unary_factory("Sigmoid", [](float v) { return 1.0f / (1.0f + std::exp(-v)); })}});
    table.push_back({"Tanh", {{"y"}, unary_factory("Tanh", [](float v) { return std::tanh(v); })}});
    table.push_back({"LeakyRelu", {{"activations"}, [](const NodeAttrs& attrs) -> Result<Kernel> {
        // alpha is read once, when the kernel is built, and captured by value. With the default of
        // 0.2 an input of -5 gives -1.
        const float alpha = attrs.get_float("alpha", 0.2f);
        return unary_float("LeakyRelu", [alpha](float v) { return v < 0 ? v * alpha : v; });
    }}});
    table.push_back({"Softmax", {{"softmax"}, make_softmax}});
    table.push_back({"LogSoftmax", {{"logsoftmax"}, make_softmax}});
    table.push_back({"MaxPool", {{"output"}, make_pool}});
    table.push_back({"AvgPool", {{"output"}, make_pool}});
    table.push_back({"MatMul", {{"product"}, make_matmul}});
}

}  // namespace quill::tf
