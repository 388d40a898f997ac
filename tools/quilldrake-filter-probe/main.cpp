// quilldrake-filter-probe: runs one frame region through the OCR trigger's own
// preparation (crop, enlargement of regions under 32 pixels, colour threshold)
// and writes the images it makes, so other implementations of the same filter
// (the interface's live preview) can be compared with it pixel by pixel.
//
//   quilldrake-filter-probe --frame shot.png --crop 10,80,12.5,5 --colour 255,255,255
//       --threshold 30 --out filtered.png [--crop-out crop.png] [--resized-out resized.png]
//
// Raw RGBA frames need --size WxH. Outputs are PNG for ".png" names, raw RGBA
// otherwise. Prints one JSON line with the sizes of the images; exit 0 on
// success, 1 with the reason on standard error otherwise.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include "common/log.h"
#include "frame_file.h"
#include "vision/tesseract/tesseract_trigger.h"

namespace {

using quill::PixelImage;

struct Steps {
    std::optional<PixelImage> crop;
    std::optional<PixelImage> resized;
    std::optional<PixelImage> filtered;
};

std::string size_json(const std::optional<PixelImage>& image) {
    if (!image) return "null";
    return "{\"width\":" + std::to_string(image->width) + ",\"height\":" + std::to_string(image->height) + "}";
}

int failed(const std::string& message) {
    quill::log_err("quilldrake-filter-probe: " + message + "\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes what the OCR trigger makes of one frame region before recognition.", "quilldrake-filter-probe"};
    std::string frame_path;
    std::string size_text;
    std::vector<double> crop_values;
    std::vector<int> colour;
    std::optional<int> threshold;
    std::string out_path;
    std::string crop_out;
    std::string resized_out;
    app.add_option("--frame", frame_path, "Frame image (PNG, or raw RGBA with --size)")->required();
    app.add_option("--size", size_text, "Width and height of a raw RGBA frame, as WxH");
    app.add_option("--crop", crop_values, "Region in percent: left,top,width,height (default: none)")
        ->delimiter(',')
        ->expected(4);
    app.add_option("--colour", colour, "Threshold colour: r,g,b (0-255)")
        ->delimiter(',')
        ->expected(3)
        ->check(CLI::Range(0, 255));
    app.add_option("--threshold", threshold, "Threshold distance (0-255)")->check(CLI::Range(0, 255));
    app.add_option("--out", out_path, "The prepared region: after the threshold when one is given")->required();
    app.add_option("--crop-out", crop_out, "The region as cropped");
    app.add_option("--resized-out", resized_out, "The region after the enlargement to 32 pixels");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 1;
    }
    if (colour.empty() != !threshold.has_value()) return failed("--colour and --threshold go together");

    std::optional<quill::probe::FrameSize> raw_size;
    if (!size_text.empty()) {
        unsigned width = 0;
        unsigned height = 0;
        char extra = 0;
        if (std::sscanf(size_text.c_str(), "%ux%u%c", &width, &height, &extra) != 2) {
            return failed("--size must be WxH, not " + size_text);
        }
        raw_size = quill::probe::FrameSize{width, height};
    }
    auto frame = quill::probe::read_frame(frame_path, raw_size);
    if (!frame) return failed(frame.error().message);

    std::optional<quill::Crop> crop;
    if (!crop_values.empty()) crop = quill::Crop{crop_values[0], crop_values[1], crop_values[2], crop_values[3]};
    std::optional<quill::ThresholdFilter> filter;
    if (threshold) {
        filter = quill::ThresholdFilter{static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                                        static_cast<std::uint8_t>(colour[2]), static_cast<std::uint8_t>(*threshold)};
    }

    // The trigger's own preparation, watched step by step.
    Steps steps;
    const auto prepared = quill::prepare_for_ocr(*frame, crop, filter, [&](std::string_view message, const PixelImage& image) {
        if (message.starts_with("[tesseract] crop:")) steps.crop = image;
        else if (message.starts_with("[tesseract] resized")) steps.resized = image;
        else if (message.starts_with("[tesseract] filter:")) steps.filtered = image;
        return quill::Status{};
    });
    if (!prepared) return failed(prepared.error().message);
    if (!steps.resized) return failed("the preparation skipped its enlargement step");

    const PixelImage& result = steps.filtered ? *steps.filtered : *steps.resized;
    if (auto s = quill::probe::write_image(out_path, result); !s) return failed(s.error().message);
    if (!crop_out.empty() && steps.crop) {
        if (auto s = quill::probe::write_image(crop_out, *steps.crop); !s) return failed(s.error().message);
    }
    if (!resized_out.empty()) {
        if (auto s = quill::probe::write_image(resized_out, *steps.resized); !s) return failed(s.error().message);
    }
    std::printf("{\"crop\":%s,\"resized\":%s,\"out\":%s}\n", size_json(steps.crop).c_str(), size_json(steps.resized).c_str(),
                size_json(result).c_str());
    return 0;
}
