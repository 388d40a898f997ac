#include "vision/decode/ffmpeg_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/log.h"

namespace quill {

std::string format_rate(double rate) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rate);
    return std::string(buffer, result.ptr);
}

namespace {

// What the sampling decode's fps filter does with round=up: sample k is the last
// picture whose time t (from the input's start) has ceil(t * rate) <= k, that is
// t <= k / rate. Here the same pictures are decoded (same decoder options), the
// input's start time is taken off as the sampling decode does (-copyts
// -start_at_zero keeps the timestamps it would see), and every picture up to the
// sample's time comes out as it is (-vsync passthrough), the last being the
// sample. Timestamps are whole ticks of the stream's time base (at most 1 MHz in
// practice): 1e-7 s past the sample's time admits the picture at exactly that time
// and no later one, whatever the rounding of either side.
std::vector<std::string> one_sample_arguments(const DecodeSettings& settings, std::vector<std::string> args) {
    const auto& one = *settings.one_sample;
    const double until = static_cast<double>(one.sample_index) / settings.sample_rate + 1e-7;
    const double from = one.from_seconds > 0 ? std::min(one.from_seconds, until) : 0.0;
    // Read one second past the sample so the decoder has output the sample's picture
    // (its reorder delay) before the input ends.
    args.insert(args.end(), {"-copyts", "-start_at_zero"});
    if (from > 0) args.insert(args.end(), {"-ss", format_rate(from)});
    args.insert(args.end(), {"-t", format_rate(until - from + 1.0)});
    const std::string select = "select=between(t\\," + format_rate(until - one.window_seconds) + "\\," + format_rate(until) + ")";
    args.insert(args.end(), {"-i", "file:" + settings.input, "-filter:v", select,
                             "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-an", "-y", "pipe:1"});
    return args;
}

}  // namespace

std::vector<std::string> decode_arguments(const DecodeSettings& settings) {
    std::vector<std::string> args = {"-hwaccel", "auto"};
    if (settings.skip_non_reference_frames) args.insert(args.end(), {"-skip_frame", "noref"});
    if (settings.input_format) {
        args.push_back("-f");
        args.push_back(*settings.input_format);
    }
    if (settings.one_sample) return one_sample_arguments(settings, std::move(args));
    // The input is always a local file: the "file:" protocol keeps a name such as
    // "-", "pipe:0" or "http://..." from selecting another protocol. Each sample is
    // the last picture at or before its time (round=up), so frame k of the
    // output shows what was on screen at k / rate, within one source frame.
    args.insert(args.end(), {"-i", "file:" + settings.input, "-filter:v",
                             "fps=" + format_rate(settings.sample_rate) + ":round=up", "-vsync", "drop",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-an", "-y", "pipe:1"});
    return args;
}

std::string quote_debug(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string format_command(std::string_view program, const std::vector<std::string>& args) {
    std::string out(program);
    for (const auto& arg : args) {
        out += ' ';
        if (!arg.empty() && arg.front() == '-') {
            out += "\\\n\t";
            out += arg;
        } else {
            out += quote_debug(arg);
        }
    }
    return out;
}

namespace {

// Compiled once, shared by every run; pcre2 code is safe to match from any thread.
const pcre2_code* output_size_pattern() {
    static const pcre2_code* code = [] {
        static constexpr char kPattern[] = R"(  Stream .* Video: .* (\d+)x(\d+),? )";
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset,
                             nullptr);
    }();
    return code;
}

// Bounds on one search of a log line. A real stream line needs a few hundred
// steps; a crafted one (a metadata value repeating "Stream" and "Video:")
// backtracks for about a second per line under PCRE2's defaults.
constexpr std::uint32_t kSizeSearchMatchLimit = 100000;
constexpr std::uint32_t kSizeSearchDepthLimit = 10000;

// Shared by every search, like the pattern; never changed after it is made.
pcre2_match_context* size_search_limits() {
    static pcre2_match_context* const context = [] {
        pcre2_match_context* created = pcre2_match_context_create(nullptr);
        if (created != nullptr) {
            pcre2_set_match_limit(created, kSizeSearchMatchLimit);
            pcre2_set_depth_limit(created, kSizeSearchDepthLimit);
        }
        return created;
    }();
    return context;
}

bool is_limit_error(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
}

// A decimal digit run as a positive 32-bit number.
std::optional<std::uint32_t> to_dimension(std::string_view digits) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace

Result<std::optional<OutputSize>> parse_output_size(std::string_view line) {
    const pcre2_code* pattern = output_size_pattern();
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern, nullptr);
    int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, match,
                         size_search_limits());
    if (rc < 3) {
        pcre2_match_data_free(match);
        if (is_limit_error(rc)) {
            log_err("[ffmpeg] gave up searching a log line of " + std::to_string(line.size()) +
                    " bytes for the frame size (too costly); the line is skipped\n");
        }
        return std::optional<OutputSize>();
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    std::string_view width_digits = line.substr(ovector[2], ovector[3] - ovector[2]);
    std::string_view height_digits = line.substr(ovector[4], ovector[5] - ovector[4]);
    pcre2_match_data_free(match);

    auto width = to_dimension(width_digits);
    auto height = to_dimension(height_digits);
    if (!width || !height) {
        return fail("ffmpeg reported an unusable output size " + std::string(width_digits) + "x" +
                    std::string(height_digits) + ": each side must be between 1 and 4294967295 pixels");
    }
    return std::optional<OutputSize>(OutputSize{*width, *height});
}

}  // namespace quill
