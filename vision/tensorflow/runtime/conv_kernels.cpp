// Conv2D (im2col in row blocks + Eigen GEMM) and DepthwiseConv2dNative (direct
// loops, vectorised over channels), each with an optional bias + activation
// epilogue. NHWC input, HWIO / HWCM filters, float32.
#include <algorithm>
#include <cstring>

#include <Eigen/Core>

#include "vision/tensorflow/runtime/fused_conv.h"
#include "vision/tensorflow/runtime/window.h"

namespace quill::tf {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMatrixMap = Eigen::Map<const RowMatrix>;
using MatrixMap = Eigen::Map<RowMatrix>;

// Sizes shared by both kernels. filter_out is the filter's last dimension: output channels for
// conv2d, outputs per input channel for depthwise.
struct ConvGeometry {
    std::int64_t n, h, w, c;        // input
    std::int64_t kh, kw, filter_out;  // filter [kh, kw, c, filter_out]
    Window1D rows, cols;
};

// Checks types, ranks and depth, then resolves the window along height (axis 1) and width (axis
// 2). Both kernels call it before touching data, so their loops can rely on the filter's third
// dimension being equal to the input depth.
Result<ConvGeometry> conv_geometry(const WindowAttrs& attrs, const Tensor& input, const Tensor& filter, const char* op) {
    if (input.dtype() != DType::f32 || filter.dtype() != DType::f32) return fail(std::string(op) + " needs float inputs");
    if (input.rank() != 4 || filter.rank() != 4) {
        return fail(std::string(op) + " expects a 4-D input and filter, got " + shape_string(input.shape()) + " and " +
                    shape_string(filter.shape()));
    }
    ConvGeometry g{input.dim(0), input.dim(1), input.dim(2), input.dim(3), filter.dim(0), filter.dim(1), filter.dim(3), {}, {}};
    if (filter.dim(2) != g.c) {
        return fail(std::string(op) + " input depth " + std::to_string(g.c) + " does not match filter " +
                    shape_string(filter.shape()));
    }
    auto rows = window_1d(attrs, 1, g.h, g.kh);
    if (!rows) return fail(std::string(op) + ": " + rows.error().message);
    auto cols = window_1d(attrs, 2, g.w, g.kw);
    if (!cols) return fail(std::string(op) + ": " + cols.error().message);
    g.rows = *rows;
    g.cols = *cols;
    return g;
}

// Bias and activation over `rows` rows of `channels` values, in place.
void apply_epilogue(float* dst, std::int64_t rows, std::int64_t channels, const ConvEpilogue& e) {
    // With neither bias nor activation the rows are already final, so the pass over them is
    // skipped.
    if (e.bias.empty() && e.activation == Activation::none) return;
    const Eigen::Map<const Eigen::ArrayXf> bias(e.bias.data(), static_cast<Eigen::Index>(e.bias.size()));
    for (std::int64_t r = 0; r < rows; ++r) {
        Eigen::Map<Eigen::ArrayXf> row(dst + r * channels, channels);
        // The bias must hold exactly `channels` values for this addition; check_bias() has to run
        // first.
        if (!e.bias.empty()) row += bias;
        if (e.activation == Activation::relu) row = row.max(0.0f);
        if (e.activation == Activation::relu6) row = row.max(0.0f).min(6.0f);
    }
}

// An empty bias means none and passes for any channel count. Any other length must match, since
// both kernels use the bias as a vector of that many channels.
Status check_bias(const ConvEpilogue& e, std::int64_t channels) {
    if (e.bias.empty() || static_cast<std::int64_t>(e.bias.size()) == channels) return {};
    return fail("fused bias of " + std::to_string(e.bias.size()) + " values for " + std::to_string(channels) + " channels");
}

Status conv2d(const KernelContext& ctx, const WindowAttrs& attrs, const Tensor& input, const Tensor& filter,
              const ConvEpilogue& epilogue, Tensor& out) {
    auto geometry = conv_geometry(attrs, input, filter, "Conv2D");
    if (!geometry) return fail(geometry.error());
    const auto& g = *geometry;
    const std::int64_t oh = g.rows.out, ow = g.cols.out, co = g.filter_out;
    if (auto s = check_bias(epilogue, co); !s) return s;
    // Skipping the zero fill is fine because the matrix product assigns every output row before
    // the epilogue reads it.
    out = Tensor::uninitialized(DType::f32, {g.n, oh, ow, co});
    // The convolution becomes one product: m output pixels as rows, k values per flattened patch,
    // times a k x co weight matrix. The HWIO filter already has that row-major layout, so it is
    // mapped without copying.
    const std::int64_t m = g.n * oh * ow;
    const std::int64_t k = g.kh * g.kw * g.c;
    const float* in = input.data<float>();
    float* dst = out.data<float>();
    ConstMatrixMap weights(filter.data<float>(), k, co);

    // For a 1x1 window with unit stride and no padding each patch is simply the input pixel, so
    // the input itself serves as the patch matrix and no copy is made.
    const bool pointwise = g.kh == 1 && g.kw == 1 && attrs.stride_h == 1 && attrs.stride_w == 1 &&
                           g.rows.pad_before == 0 && g.cols.pad_before == 0 && oh == g.h && ow == g.w;
    // Rows go through the GEMM a block at a time, so the epilogue finds them in
    // cache and the patch matrix stays bounded. Blocks are of equal size and
    // their count a multiple of the thread count, so every thread gets the same
    // number of rows (3136 rows on two threads: four blocks of 784, 1568 each).
    const std::int64_t threads = ctx.pool.threads();
    // The wider the rows, the fewer go in a block, within 16 to 1024. With k = 576 and co = 64
    // this gives 262144 / 576 = 455 rows.
    const std::int64_t largest = std::clamp<std::int64_t>((1 << 18) / std::max<std::int64_t>(std::max(k, co), 1), 16, 1024);
    // Rounds the block count up to a multiple of the threads but not above the row count. For 3136
    // rows, largest 1024 and 3 threads, 4 blocks become 6, each of 523 rows, the last one of 521.
    const std::int64_t wanted = std::min(m, ((m + largest - 1) / largest + threads - 1) / threads * threads);
    const std::int64_t block = (m + wanted - 1) / wanted;
    // Counted again because rounding the block size up can leave fewer blocks than wanted. With 10
    // rows and 8 wanted, a block is 2 rows and 5 blocks cover them; a seventh would start beyond
    // the last row.
    const std::int64_t blocks = (m + block - 1) / block;
    if (pointwise) {
        ctx.pool.parallel_for(blocks, [&](std::int64_t b0, std::int64_t b1) {
            for (std::int64_t b = b0; b < b1; ++b) {
                const std::int64_t r0 = b * block, r1 = std::min(m, r0 + block);
                MatrixMap(dst + r0 * co, r1 - r0, co).noalias() = ConstMatrixMap(in + r0 * k, r1 - r0, k) * weights;
                apply_epilogue(dst + r0 * co, r1 - r0, co, epilogue);
            }
        });
        return {};
    }

    ctx.pool.parallel_for(blocks, [&](std::int64_t b0, std::int64_t b1) {
        thread_local std::vector<float> patches;  // reused across runs
        // Sized for a full block; a shorter last block uses only the front. Values left from
        // earlier runs do no harm, since each cell of a used row is either copied or zeroed below.
        patches.resize(static_cast<std::size_t>(block * k));
        for (std::int64_t b = b0; b < b1; ++b) {
            const std::int64_t r0 = b * block, r1 = std::min(m, r0 + block);
            for (std::int64_t r = r0; r < r1; ++r) {
                // Undoes r = (n * oh + oy) * ow + ox. With oh = 2 and ow = 3, row 10 is image 1,
                // output row 1, column 1.
                const std::int64_t n = r / (oh * ow), oy = (r / ow) % oh, ox = r % ow;
                float* row = patches.data() + (r - r0) * k;
                for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                    // Can fall outside the input where the window overlaps the padding. With
                    // stride 2, one row of padding and dilation 1, output row 0 starts at input
                    // row -1.
                    const std::int64_t iy = oy * attrs.stride_h - g.rows.pad_before + ky * attrs.dilation_h;
                    for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                        const std::int64_t ix = ox * attrs.stride_w - g.cols.pad_before + kx * attrs.dilation_w;
                        // Cells follow the filter's own order of height, width, channel, so each
                        // patch column meets its matching weight row in the product.
                        float* cell = row + (ky * g.kw + kx) * g.c;
                        if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w) {
                            std::fill_n(cell, g.c, 0.0f);
                        } else {
                            // The channels of a pixel are contiguous in NHWC, so one copy of c
                            // floats, 4 bytes each, fills the cell.
                            std::memcpy(cell, in + ((n * g.h + iy) * g.w + ix) * g.c, static_cast<std::size_t>(g.c) * 4);
                        }
                    }
                }
            }
            // noalias() lets Eigen write straight into the output without a temporary; the patches
            // and weights do not overlap it.
            MatrixMap(dst + r0 * co, r1 - r0, co).noalias() = ConstMatrixMap(patches.data(), r1 - r0, k) * weights;
            apply_epilogue(dst + r0 * co, r1 - r0, co, epilogue);
        }
    }, 4);
    return {};
}

// Per output pixel: start from the bias, add each tap's channel vector times
// the filter's (Eigen packets over channels), then the activation.
Status depthwise(const KernelContext& ctx, const WindowAttrs& attrs, const Tensor& input, const Tensor& filter,
                 const ConvEpilogue& epilogue, Tensor& out) {
    auto geometry = conv_geometry(attrs, input, filter, "DepthwiseConv2dNative");
    if (!geometry) return fail(geometry.error());
    const auto& g = *geometry;
    // Input channel c feeds output channels c * mult up to c * mult + mult - 1. With 3 input
    // channels and a multiplier of 2 there are 6 outputs, and channel 1 feeds outputs 2 and 3.
    const std::int64_t mult = g.filter_out, oc = g.c * mult;
    const std::int64_t oh = g.rows.out, ow = g.cols.out;
    if (auto s = check_bias(epilogue, oc); !s) return s;
    out = Tensor::uninitialized(DType::f32, {g.n, oh, ow, oc});
    const float* in = input.data<float>();
    const float* f = filter.data<float>();
    float* dst = out.data<float>();
    using Array = Eigen::Map<Eigen::ArrayXf>;
    using ConstArray = Eigen::Map<const Eigen::ArrayXf>;
    // Work is split by output row across the whole batch, so one range may span several images.
    // Each row writes only its own part of the output, so the threads need no locking.
    ctx.pool.parallel_for(g.n * oh, [&](std::int64_t row0, std::int64_t row1) {
        for (std::int64_t row = row0; row < row1; ++row) {
            const std::int64_t n = row / oh, oy = row % oh;
            for (std::int64_t ox = 0; ox < ow; ++ox) {
                // Accumulates directly in the output pixel. The memory starts uninitialized, so
                // the bias or zero must be assigned before the first tap is added.
                Array acc(dst + (row * ow + ox) * oc, oc);
                if (epilogue.bias.empty()) acc.setZero();
                else acc = ConstArray(epilogue.bias.data(), oc);
                for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                    const std::int64_t iy = oy * attrs.stride_h - g.rows.pad_before + ky * attrs.dilation_h;
                    // Taps in the padding would add zero, so they are skipped here and in the
                    // column test instead of being filled in as conv2d does.
                    if (iy < 0 || iy >= g.h) continue;
                    for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                        const std::int64_t ix = ox * attrs.stride_w - g.cols.pad_before + kx * attrs.dilation_w;
                        if (ix < 0 || ix >= g.w) continue;
                        const float* ip = in + ((n * g.h + iy) * g.w + ix) * g.c;
                        // Each tap owns oc consecutive weights, grouped by input channel and then
                        // by multiplier index, which is the order of the output channels.
                        const float* fp = f + (ky * g.kw + kx) * oc;
                        // With one output per input channel the whole tap is a single elementwise
                        // product. Otherwise each input value scales its own run of mult weights.
                        if (mult == 1) {
                            acc += ConstArray(ip, g.c) * ConstArray(fp, g.c);
                        } else {
                            for (std::int64_t c = 0; c < g.c; ++c) acc.segment(c * mult, mult) += ip[c] * ConstArray(fp + c * mult, mult);
                        }
                    }
                }
                // The activation has to wait until all taps are summed, as clamping a partial sum
                // would change the result.
                if (epilogue.activation == Activation::relu) acc = acc.max(0.0f);
                if (epilogue.activation == Activation::relu6) acc = acc.max(0.0f).min(6.0f);
            }
        }
    }, 4);
    return {};
}

using ConvFn = Status (*)(const KernelContext&, const WindowAttrs&, const Tensor&, const Tensor&, const ConvEpilogue&, Tensor&);

// Every name other than "Conv2D" selects depthwise, so callers must pass only the two ops
// registered below.
ConvFn conv_fn(const std::string& op) { return op == "Conv2D" ? conv2d : depthwise; }

// Attributes are parsed and the function chosen once, when the kernel is built. The kernel keeps
// both by value and takes the filter as its second input on each run, with an empty epilogue.
KernelFactory window_kernel() {
    return [](const NodeAttrs& attrs) -> Result<Kernel> {
        auto window = read_window_attrs(attrs);
        if (!window) return fail(window.error());
        return Kernel([w = *window, fn = conv_fn(attrs.op())](const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
            if (auto s = expect_inputs(in, 2, "convolution"); !s) return s;
            out.resize(1);
            return fn(ctx, w, *in[0], *in[1], ConvEpilogue{}, out[0]);
        });
    };
}

}  // namespace

// Both ops share one factory; the node's op name tells them apart when the kernel is built.
void register_conv_ops(OpTable& table) {
    table.push_back({"Conv2D", {{"output"}, window_kernel()}});
    table.push_back({"DepthwiseConv2dNative", {{"output"}, window_kernel()}});
}

// Builds a kernel whose filter, bias and activation are fixed. They are moved into it, so it owns
// them and takes only the image as input. Bad window attributes fail here, while filter shape and
// bias length are checked on each run, where the input's depth is known.
Result<Kernel> make_fused_conv(const NodeAttrs& conv, Tensor filter, ConvEpilogue epilogue) {
    auto window = read_window_attrs(conv);
    if (!window) return fail(window.error());
    return Kernel([w = *window, fn = conv_fn(conv.op()), filter = std::move(filter), epilogue = std::move(epilogue)](
                      const KernelContext& ctx, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 1, "fused convolution"); !s) return s;
        out.resize(1);
        return fn(ctx, w, *in[0], filter, epilogue, out[0]);
    });
}

}  // namespace quill::tf
