/*
 * Translates an op's attributes into window settings, and those settings into an output length and
 * leading padding for one spatial axis at a time. read_window_attrs() rejects unsupported layouts
 * and steps below 1, which lets window_1d() divide by the stride without a check. Trailing padding
 * is not returned, but it does count toward the output length.
 */
#include "vision/tensorflow/runtime/window.h"

#include <algorithm>

namespace quill::tf {

Result<WindowAttrs> read_window_attrs(const NodeAttrs& attrs, const char* strides_name) {
    WindowAttrs w;
    const auto format = attrs.get_string("data_format", "NHWC");
    if (format != "NHWC") return fail(attrs.error("data_format " + format + " is not supported (NHWC only)"));
    auto strides = attrs.get_ints(strides_name);
    // A list of any other length, including an absent attribute that reads as empty, leaves both
    // strides at 1.
    if (strides.size() == 4) {
        if (strides[0] != 1 || strides[3] != 1) return fail(attrs.error("strides on batch or channels"));
        w.stride_h = strides[1];
        w.stride_w = strides[2];
    }
    auto dilations = attrs.get_ints("dilations");
    if (dilations.size() == 4) {
        w.dilation_h = dilations[1];
        w.dilation_w = dilations[2];
    }
    if (w.stride_h < 1 || w.stride_w < 1 || w.dilation_h < 1 || w.dilation_w < 1) {
        return fail(attrs.error("strides and dilations must be positive"));
    }
    const auto padding = attrs.get_string("padding", "VALID");
    if (padding == "SAME") w.padding = WindowAttrs::Padding::same;
    else if (padding == "VALID") w.padding = WindowAttrs::Padding::valid;
    else if (padding == "EXPLICIT") {
        w.padding = WindowAttrs::Padding::explicit_;
        w.explicit_paddings = attrs.get_ints("explicit_paddings");
        // The values are before/after pairs for the four NHWC dimensions, and window_1d() indexes
        // them without a bounds check.
        if (w.explicit_paddings.size() != 8) return fail(attrs.error("explicit_paddings needs 8 values"));
    } else {
        return fail(attrs.error("padding " + padding + " is not supported"));
    }
    return w;
}

Result<Window1D> window_1d(const WindowAttrs& w, int axis, std::int64_t in, std::int64_t kernel) {
    const std::int64_t stride = axis == 1 ? w.stride_h : w.stride_w;
    const std::int64_t dilation = axis == 1 ? w.dilation_h : w.dilation_w;
    // Span of the kernel including dilation gaps: a kernel of 3 with dilation 2 covers 5 elements.
    const std::int64_t effective = (kernel - 1) * dilation + 1;
    Window1D r;
    switch (w.padding) {
        case WindowAttrs::Padding::valid:
            // Input 7, window 3 and stride 2 give (7 - 3) / 2 + 1 = 3. The comparison is needed
            // because division truncates toward zero: input 2 would otherwise give -1 / 2 + 1 = 1
            // window.
            r.out = in >= effective ? (in - effective) / stride + 1 : 0;
            break;
        case WindowAttrs::Padding::same: {
            r.out = (in + stride - 1) / stride;
            // Input 224, window 3 and stride 2 give out = 112 and total = 111 * 2 + 3 - 224 = 1,
            // so pad_before is 0. The clamp covers strides larger than the window, where total
            // would go negative.
            const std::int64_t total = std::max<std::int64_t>((r.out - 1) * stride + effective - in, 0);
            r.pad_before = total / 2;
            break;
        }
        case WindowAttrs::Padding::explicit_: {
            // Rows (axis 1) read entries 2 and 3, columns (axis 2) entries 4 and 5.
            const auto before = w.explicit_paddings[static_cast<std::size_t>(axis * 2)];
            const auto after = w.explicit_paddings[static_cast<std::size_t>(axis * 2 + 1)];
            const auto padded = in + before + after;
            r.out = padded >= effective ? (padded - effective) / stride + 1 : 0;
            r.pad_before = before;
            break;
        }
    }
    if (r.out <= 0) return fail("window of " + std::to_string(effective) + " does not fit an input of " + std::to_string(in));
    return r;
}

}  // namespace quill::tf
