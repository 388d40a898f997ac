/*
 * Loads a frame from raw RGBA bytes or through stb_image, and both ways end in the same conversion
 * to packed RGB. Prepared images are written as PNG or as their plain bytes, depending on the end
 * of the path. Failures come back as errors that name the path.
 */
#include "frame_file.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

namespace quill::probe {

namespace {

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// Case counts: "a.PNG" does not match ".png".
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Pixel 2, for example, moves from bytes 8..10 to 6..8. Alpha is skipped, not blended into the
// colours.
Frame rgb_frame(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    auto rgb = std::make_shared<PixelBytes>(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        (*rgb)[i * 3] = rgba[i * 4];
        (*rgb)[i * 3 + 1] = rgba[i * 4 + 1];
        (*rgb)[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return Frame{width, height, std::move(rgb), 0, 0.0};
}

}  // namespace

Result<Frame> read_frame(const std::string& path, const std::optional<FrameSize>& raw_size) {
    if (raw_size) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot open the frame " + path);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Widened before multiplying, so the product is not computed in 32 bits. 1280 x 720 gives
        // 3686400.
        const auto expected = static_cast<std::uint64_t>(raw_size->width) * raw_size->height * 4;
        // Zero sides are tested separately, since an empty file would match their expected size of
        // 0.
        if (raw_size->width == 0 || raw_size->height == 0 || bytes.size() != expected) {
            return fail("the raw frame " + path + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                        std::to_string(expected) + " (width x height x 4)");
        }
        return rgb_frame(raw_size->width, raw_size->height, bytes.data());
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The 4 asks for RGBA whatever the file holds. The buffer is freed on return, after rgb_frame
    // has copied from it.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                                &stbi_image_free);
    if (!pixels) return fail("cannot read the image " + path + ": " + stbi_failure_reason());
    return rgb_frame(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), pixels.get());
}

Status write_image(const std::string& path, const PixelImage& image) {
    if (ends_with(path, ".png")) {
        if (image.empty()) return fail("the image for " + path + " is empty");
        const int width = static_cast<int>(image.width);
        // The last argument is the length of a row in bytes.
        if (stbi_write_png(path.c_str(), width, static_cast<int>(image.height), 4, image.pixels.data(), width * 4) == 0) {
            return fail("cannot write " + path);
        }
        return {};
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    // Also catches a failed open, because the stream stays in its failed state.
    if (!out) return fail("cannot write " + path);
    return {};
}

}  // namespace quill::probe
