// Sliding-window geometry shared by convolutions and pooling (NHWC, TensorFlow's
// SAME / VALID rules: SAME puts the odd padding pixel after).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vision/tensorflow/runtime/kernel.h"

namespace quill::tf {

struct WindowAttrs {
    std::int64_t stride_h = 1, stride_w = 1;
    std::int64_t dilation_h = 1, dilation_w = 1;
    enum class Padding { same, valid, explicit_ } padding = Padding::valid;
    std::vector<std::int64_t> explicit_paddings;  // 8 values, NHWC order
};

struct Window1D {
    std::int64_t out = 0;
    std::int64_t pad_before = 0;
};

// Reads strides, dilations, padding and data_format (NHWC only).
Result<WindowAttrs> read_window_attrs(const NodeAttrs& attrs, const char* strides_name = "strides");

// Output length and leading padding along one spatial axis (`axis` 1 = rows).
Result<Window1D> window_1d(const WindowAttrs& w, int axis, std::int64_t in, std::int64_t kernel);

}  // namespace quill::tf
