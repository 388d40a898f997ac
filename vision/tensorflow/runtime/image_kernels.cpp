// ResizeBilinear with TensorFlow's align_corners / half_pixel_centers rules.
#include <algorithm>
#include <cmath>

#include "vision/tensorflow/runtime/kernel.h"

namespace quill::tf {

namespace {

// The two source positions blended along one axis; the value is v[lower] + (v[upper] - v[lower]) *
// lerp.
struct Tap {
    std::int64_t lower = 0, upper = 0;
    float lerp = 0;
};

// Maps each output position to its source positions. For in = 2 and out = 4 the scale is 0.5, so
// output 1 reads at 0.5, or at 1.5 * 0.5 - 0.5 = 0.25 with half_pixel.
std::vector<Tap> taps(std::int64_t in, std::int64_t out, bool align_corners, bool half_pixel) {
    // Aligned corners map the last output onto the last input: 3 to 5 gives scale 0.5, and 4 * 0.5
    // = 2. A single output would divide by zero, so it uses the plain ratio.
    const float scale = align_corners && out > 1 ? static_cast<float>(in - 1) / static_cast<float>(out - 1)
                                                 : static_cast<float>(in) / static_cast<float>(out);
    std::vector<Tap> result(static_cast<std::size_t>(out));
    for (std::int64_t i = 0; i < out; ++i) {
        const float pos = half_pixel ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
        const float floor_pos = std::floor(pos);
        auto& t = result[static_cast<std::size_t>(i)];
        // Half-pixel positions can lie outside the input. For 2 to 4, output 0 sits at -0.25 and
        // output 3 at 1.25; clamping makes both taps the same edge pixel, so lerp has no effect
        // there.
        t.lower = std::max<std::int64_t>(static_cast<std::int64_t>(floor_pos), 0);
        t.upper = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(pos)), in - 1);
        t.lerp = pos - floor_pos;
    }
    return result;
}

Result<Kernel> make_resize_bilinear(const NodeAttrs& attrs) {
    const bool align = attrs.get_bool("align_corners", false), half = attrs.get_bool("half_pixel_centers", false);
    return Kernel([align, half](const KernelContext&, Inputs in, Outputs& out) -> Status {
        if (auto s = expect_inputs(in, 2, "ResizeBilinear"); !s) return s;
        const Tensor& x = *in[0];
        if (x.dtype() != DType::f32 || x.rank() != 4 || in[1]->size() != 2) return fail("ResizeBilinear needs a 4-D float input and a size");
        const std::int64_t n = x.dim(0), h = x.dim(1), w = x.dim(2), c = x.dim(3);
        const std::int64_t oh = in[1]->int_at(0), ow = in[1]->int_at(1);
        // Keeps taps() from dividing by zero and from clamping to index -1.
        if (oh <= 0 || ow <= 0 || h <= 0 || w <= 0) return fail("ResizeBilinear: sizes must be positive");
        // Taps depend only on the axis sizes, so one set per axis serves all batches and channels.
        const auto ys = taps(h, oh, align, half), xs = taps(w, ow, align, half);
        out.assign(1, Tensor(DType::f32, {n, oh, ow, c}));
        const float* src = x.data<float>();
        float* dst = out[0].data<float>();
        for (std::int64_t b = 0; b < n; ++b) {
            for (std::int64_t y = 0; y < oh; ++y) {
                const auto& ty = ys[static_cast<std::size_t>(y)];
                // Rows start at these offsets because the layout is batch, height, width, channel.
                const float* top = src + (b * h + ty.lower) * w * c;
                const float* bottom = src + (b * h + ty.upper) * w * c;
                for (std::int64_t xo = 0; xo < ow; ++xo) {
                    const auto& tx = xs[static_cast<std::size_t>(xo)];
                    float* o = dst + ((b * oh + y) * ow + xo) * c;
                    for (std::int64_t k = 0; k < c; ++k) {
                        const float tl = top[tx.lower * c + k], tr = top[tx.upper * c + k];
                        const float bl = bottom[tx.lower * c + k], br = bottom[tx.upper * c + k];
                        // Blends along x in both rows first, then between the rows along y.
                        const float t = tl + (tr - tl) * tx.lerp;
                        const float bo = bl + (br - bl) * tx.lerp;
                        o[k] = t + (bo - t) * ty.lerp;
                    }
                }
            }
        }
        return {};
    });
}

}  // namespace

void register_image_ops(OpTable& table) {
    table.push_back({"ResizeBilinear", {{"resized_images"}, make_resize_bilinear}});
}

}  // namespace quill::tf
