#include "shell/media_tool_arguments.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace quill::shell {

namespace {

enum class Takes { nothing, value, format, filter_graph, input };

struct Option {
    std::string_view name;
    Takes takes;
};

// The options of the interface's ffmpeg commands (export cuts, exact cuts,
// vertical clips, thumbnails). Each ffmpeg command ends with its output.
constexpr std::array kFfmpegOptions{
    Option{"-hide_banner", Takes::nothing}, Option{"-nostdin", Takes::nothing},
    Option{"-loglevel", Takes::value},      Option{"-hwaccel", Takes::value},
    Option{"-noautorotate", Takes::nothing}, Option{"-ss", Takes::value},
    Option{"-t", Takes::value},             Option{"-i", Takes::input},
    Option{"-f", Takes::format},            Option{"-safe", Takes::value},
    Option{"-c", Takes::value},             Option{"-c:v", Takes::value},
    Option{"-c:a", Takes::value},           Option{"-b:v", Takes::value},
    Option{"-b:a", Takes::value},           Option{"-crf", Takes::value},
    Option{"-q:v", Takes::value},           Option{"-profile:v", Takes::value},
    Option{"-level:v", Takes::value},       Option{"-pix_fmt", Takes::value},
    Option{"-bsf:v", Takes::value},         Option{"-frames:v", Takes::value},
    Option{"-map", Takes::value},           Option{"-avoid_negative_ts", Takes::value},
    Option{"-vf", Takes::filter_graph},     Option{"-filter_complex", Takes::filter_graph},
    Option{"-ignore_unknown", Takes::nothing}, Option{"-an", Takes::nothing},
    Option{"-sn", Takes::nothing},          Option{"-dn", Takes::nothing},
    Option{"-n", Takes::nothing},           Option{"-y", Takes::nothing},
};

// The options of the interface's ffprobe commands (stream information,
// keyframe times). Each ffprobe command ends with its input.
constexpr std::array kFfprobeOptions{
    Option{"-v", Takes::value},             Option{"-print_format", Takes::value},
    Option{"-of", Takes::value},            Option{"-show_streams", Takes::nothing},
    Option{"-show_format", Takes::nothing}, Option{"-select_streams", Takes::value},
    Option{"-skip_frame", Takes::value},    Option{"-show_entries", Takes::value},
    Option{"-read_intervals", Takes::value},
};

// Container formats: the concat list reader and the exact cut's pieces.
constexpr std::array<std::string_view, 2> kFormats{"concat", "mpegts"};
// Filters that compute on frames only and open nothing (drawtext opens its
// font and text files, checked apart below). The highlight reel uses the
// cutting, timing, format, crossfade, caption and silence filters.
constexpr std::array<std::string_view, 19> kFilters{
    "crop",    "scale", "setsar", "split",  "overlay",    "trim",     "atrim",    "setpts", "asetpts",
    "pad",     "fps",   "format", "aformat", "concat",    "xfade",    "acrossfade", "anullsrc", "drawtext", "asplit",
};

constexpr std::string_view kOnlyFiles[] = {"-protocol_whitelist", "file"};

bool is_in(std::string_view text, std::string_view allowed_chars) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return allowed_chars.find(c) != std::string_view::npos; });
}

constexpr std::string_view kPlainChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:%=+-?[],";

// A number, a codec name, a stream specifier, an ffprobe output form: never
// a separator, so never a path or an address.
bool is_plain_value(std::string_view value) { return is_in(value, kPlainChars); }

// An absolute path or a file: URL, with no line break (ffmpeg would log it
// split and a concat list cannot hold it).
bool is_local_file(std::string_view path) {
    if (path.starts_with("file:")) path.remove_prefix(5);
    return path.starts_with('/') && path.find_first_of("\n\r") == std::string_view::npos;
}

// A label of the graph ("0:v", "v3").
bool is_label(std::string_view label) {
    return !label.empty() && is_in(label, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:.");
}

// An absolute path that every parsing level of a filter graph reads as it is:
// none of the separators or quoting characters (":=,;[]'\"\\%"), no control
// character, no white space at either end (the parsers trim it).
bool is_graph_path(std::string_view path) {
    if (!path.starts_with('/') || path.back() == ' ') return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::string_view(":=,;[]'\"\\%").find(c) != std::string_view::npos;
    });
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); });
}

// drawtext draws text read from a file we wrote, never from the graph (a
// `text=` value would have to be escaped for three parsers), with its text
// expansion off, so no "%{...}" in the file is evaluated. Its other values
// are numbers, colours and expressions.
Status check_drawtext(std::string_view args) {
    bool has_text = false;
    bool no_expansion = false;
    size_t i = 0;
    while (i <= args.size()) {
        const size_t end = std::min(args.find(':', i), args.size());
        const std::string_view pair = args.substr(i, end - i);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return fail("drawtext option \"" + std::string(pair) + "\" has no name");
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = pair.substr(eq + 1);
        if (key == "textfile" || key == "fontfile") {
            const bool text = key == "textfile";
            if (!is_graph_path(value) || !(text ? ends_with_any(value, {".txt"}) : ends_with_any(value, {".ttf", ".otf", ".ttc"})))
                return fail("drawtext " + std::string(key) + " \"" + std::string(value) + "\" is not an absolute " +
                            (text ? ".txt" : "font") + " path free of the graph's special characters");
            has_text = has_text || text;
        } else if (key == "expansion") {
            if (value != "none") return fail("drawtext expansion must be none");
            no_expansion = true;
        } else if (key == "fontsize" || key == "fontcolor" || key == "box" || key == "boxcolor" || key == "boxborderw" ||
                   key == "borderw" || key == "bordercolor" || key == "line_spacing" || key == "x" || key == "y" ||
                   key == "enable") {
            if (value.empty() || !is_in(value, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.+-*/()@#"))
                return fail("drawtext " + std::string(key) + " value \"" + std::string(value) + "\" is not a plain value");
        } else {
            return fail("drawtext option \"" + std::string(key) + "\" is not allowed");
        }
        i = end + 1;
    }
    if (!has_text || !no_expansion) return fail("drawtext needs a textfile and expansion=none");
    return {};
}

// Every filter of the graph is one of kFilters, with labels of plain names
// and options of plain characters (drawtext's checked by check_drawtext).
// Quoting and escapes are refused, so no text can hide a filter name.
Status check_filter_graph(std::string_view graph) {
    if (graph.empty()) return fail("an empty filter graph");
    const auto shown = [&] { return "filter graph \"" + std::string(graph) + "\""; };
    size_t i = 0;
    const auto labels = [&]() -> Status {
        while (i < graph.size() && graph[i] == '[') {
            const size_t end = graph.find(']', i);
            if (end == std::string_view::npos) return fail(shown() + " has an unclosed label");
            if (!is_label(graph.substr(i + 1, end - i - 1))) return fail(shown() + " has a label that is not a plain name");
            i = end + 1;
        }
        return {};
    };
    while (i < graph.size()) {
        if (auto in = labels(); !in) return in;
        const size_t name_end = std::min(graph.find_first_of("=[,;", i), graph.size());
        const std::string_view name = graph.substr(i, name_end - i);
        if (std::find(kFilters.begin(), kFilters.end(), name) == kFilters.end())
            return fail("filter \"" + std::string(name) + "\" is not allowed (crop, scale, setsar, split, overlay, trim, atrim, setpts, "
                        "asetpts, pad, fps, format, aformat, concat, xfade, acrossfade, anullsrc, asplit or drawtext)");
        i = name_end;
        if (name == "drawtext" && (i >= graph.size() || graph[i] != '='))
            return fail(shown() + ": drawtext needs a textfile and expansion=none");
        if (i < graph.size() && graph[i] == '=') {
            const size_t args_end = std::min(graph.find_first_of("[,;", i + 1), graph.size());
            const std::string_view args = graph.substr(i + 1, args_end - i - 1);
            if (name == "drawtext") {
                if (auto text = check_drawtext(args); !text) return fail(shown() + ": " + text.error().message);
            } else if (!is_in(args, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:=+-/")) {
                return fail(shown() + " has a character no filter of the interface uses");
            }
            i = args_end;
        }
        if (auto out = labels(); !out) return out;
        if (i < graph.size()) {
            if (graph[i] != ',' && graph[i] != ';') return fail(shown() + " has a character no filter of the interface uses");
            ++i;
        }
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> local_media_tool_arguments(const std::string& program,
                                                            const std::vector<std::string>& args) {
    const bool ffmpeg = program == "ffmpeg";
    if (!ffmpeg && program != "ffprobe") return fail("unknown program " + program + " (ffmpeg or ffprobe)");
    const auto* options = ffmpeg ? kFfmpegOptions.data() : kFfprobeOptions.data();
    const size_t option_count = ffmpeg ? kFfmpegOptions.size() : kFfprobeOptions.size();
    std::vector<std::string> out;
    const auto add_only_files = [&] { out.insert(out.end(), std::begin(kOnlyFiles), std::end(kOnlyFiles)); };

    // The last argument is the output (ffmpeg) or the input (ffprobe).
    if (args.empty()) return fail(program + " needs a file as its last argument");
    const std::string& file = args.back();
    if (!is_local_file(file))
        return fail(program + (ffmpeg ? " output" : " input") + " \"" + file + "\" is not a local file (an absolute path)");
    bool has_input = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto* option = std::find_if(options, options + option_count, [&](const Option& o) { return o.name == arg; });
        if (option == options + option_count) return fail(program + " option \"" + arg + "\" is not allowed");
        if (option->takes == Takes::nothing) {
            out.push_back(arg);
            continue;
        }
        if (i + 2 >= args.size()) return fail(program + " option " + arg + " has no value");
        const std::string& value = args[++i];
        switch (option->takes) {
        case Takes::nothing: break;
        case Takes::value:
            if (!is_plain_value(value)) return fail(program + " option " + arg + " value \"" + value + "\" is not a plain value");
            break;
        case Takes::format:
            if (std::find(kFormats.begin(), kFormats.end(), value) == kFormats.end())
                return fail(program + " format \"" + value + "\" is not allowed (concat or mpegts)");
            break;
        case Takes::filter_graph:
            if (auto graph = check_filter_graph(value); !graph) return fail(program + ": " + graph.error().message);
            break;
        case Takes::input:
            if (!is_local_file(value)) return fail(program + " input \"" + value + "\" is not a local file (an absolute path)");
            add_only_files();
            has_input = true;
            break;
        }
        out.push_back(arg);
        out.push_back(value);
    }
    if (ffmpeg && !has_input) return fail("ffmpeg needs an input (-i)");
    add_only_files();
    out.push_back(file);
    return out;
}

}  // namespace quill::shell
