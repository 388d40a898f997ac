// Convolutions with their per-channel epilogue: the runtime folds a following
// BiasAdd / inference FusedBatchNorm into a constant filter and bias at load
// time, and applies bias and activation while the output block is in cache.
// Kernels made here are pure like all others (see kernel.h).
#pragma once

#include <vector>

#include "vision/tensorflow/runtime/kernel.h"

namespace quill::tf {

enum class Activation : std::uint8_t { none, relu, relu6 };

// What the kernel does after the convolution sums: out = act(sum + bias[c]).
struct ConvEpilogue {
    std::vector<float> bias;  // one per output channel, or empty for none
    Activation activation = Activation::none;
};

// `conv` is the Conv2D or DepthwiseConv2dNative node (window attributes);
// `filter` is its constant filter, already scaled. The kernel takes one input.
Result<Kernel> make_fused_conv(const NodeAttrs& conv, Tensor filter, ConvEpilogue epilogue);

// The epsilon FusedBatchNorm* uses when the node sets none.
inline constexpr float kBatchNormDefaultEpsilon = 0.0001f;

}  // namespace quill::tf
