/*
 * Builds an ffmpeg command line from a VideoSpec and runs it through run_process. A lavfi source
 * string gives size, rate and length, a comma-separated chain of drawtext filters adds the texts,
 * and the encoder options follow. The output path comes last, because ffmpeg applies output
 * options to the file named after them.
 */
#include "support/test_video.h"

#include <sstream>
#include <stdexcept>

#include "support/run_process.h"

namespace quill::test {

namespace {

std::string escape_drawtext(const std::string& text) {
    std::string out;
    for (char c : text) {
        // These characters have a meaning in filter strings or in drawtext's own expansion, so
        // they get a backslash: 1:2 becomes 1\:2.
        if (c == '\'' || c == ':' || c == '\\' || c == '%' || c == ',') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string test_font_file() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

std::filesystem::path make_test_video(const std::filesystem::path& path, const VideoSpec& video) {
    std::ostringstream source;
    if (video.source == "black") {
        source << "color=c=black:size=" << video.width << "x" << video.height << ":rate=" << video.fps;
    } else {
        // Here the first option follows "=", while "color" above already has one and goes on with
        // ":". The defaults give testsrc2=size=320x240:rate=30:duration=2.
        source << video.source << "=size=" << video.width << "x" << video.height << ":rate=" << video.fps;
    }
    source << ":duration=" << video.seconds;

    std::ostringstream filters;
    for (std::size_t i = 0; i < video.texts.size(); ++i) {
        const auto& t = video.texts[i];
        // Filters run in order, so a later text is drawn over an earlier one.
        if (i) filters << ",";
        filters << "drawtext=fontfile=" << test_font_file() << ":text='" << escape_drawtext(t.text)
                << "':x=" << t.x << ":y=" << t.y << ":fontsize=" << t.font_size << ":fontcolor=" << t.color
                << ":enable='between(t\\," << t.from_seconds << "\\," << t.to_seconds - 1e-6 << ")'";
        if (!t.box_color.empty()) filters << ":box=1:boxborderw=6:boxcolor=" << t.box_color;
    }

    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source.str()};
    if (!video.texts.empty()) {
        args.push_back("-vf");
        args.push_back(filters.str());
    }
    args.insert(args.end(), {"-c:v", video.codec, "-pix_fmt", "yuv420p"});
    // A list that is set but empty also lands here and adds nothing, which keeps the quick options
    // below out.
    if (video.encoder_args) {
        args.insert(args.end(), video.encoder_args->begin(), video.encoder_args->end());
    } else if (video.codec == "libx264") {
        // A key frame interval equal to the frame rate means at most one second between key
        // frames.
        args.insert(args.end(), {"-preset", "ultrafast", "-g", std::to_string(video.fps)});
    } else if (video.codec == "libvpx-vp9") {
        args.insert(args.end(), {"-deadline", "realtime", "-cpu-used", "8"});
    }
    args.push_back(path.string());

    auto outcome = run_process("ffmpeg", args, {}, std::chrono::minutes(5));
    // A failed start, a signal and a timeout leave -1 here, so they throw as well.
    if (outcome.exit_code != 0) {
        throw std::runtime_error("ffmpeg could not make " + path.string() + ": " + outcome.err);
    }
    return path;
}

}  // namespace quill::test
