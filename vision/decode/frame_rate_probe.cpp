/*
 * Finds a video's declared frame rate by running ffmpeg on it with no output file and reading the
 * description it writes to standard error. The probe collects that text under a deadline, ends and
 * reaps the child, and only then goes through the text line by line. Each line is split at its
 * commas to find the rate items, and the first line that yields a rate decides the result.
 */
#include "vision/decode/frame_rate_probe.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <poll.h>
#include <unistd.h>

#include "common/platform/process.h"

namespace quill {

namespace {

// "29.97", "30", "1k" (thousands) as ffmpeg prints rates.
std::optional<double> parse_rate_number(std::string_view text) {
    double scale = 1.0;
    if (!text.empty() && text.back() == 'k') {
        scale = 1000.0;
        text.remove_suffix(1);
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number, so "30x" is refused; the negated test also turns away NaN.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0.0)) return std::nullopt;
    return value * scale;
}

// The value of the ", <number> <unit>" item of a stream line.
std::optional<double> rate_item(std::string_view line, std::string_view unit) {
    std::optional<double> found;
    std::size_t start = 0;
    // A line ending in a comma gives one last empty item; after the final item `start` is size +
    // 1, which ends the loop.
    while (start <= line.size()) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) comma = line.size();
        std::string_view item = line.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        const std::size_t space = item.find(' ');
        // "29.97 fps" splits into "29.97" and "fps"; all that follows the first space must equal
        // the unit.
        if (space != std::string_view::npos && item.substr(space + 1) == unit) {
            if (auto value = parse_rate_number(item.substr(0, space))) found = value;
        }
        start = comma + 1;
    }
    return found;
}

// Everything ffmpeg writes to `fd` until it closes it or `deadline` passes;
// false on the deadline. At most 1 MiB is kept: the description is far shorter.
bool read_until_closed(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
    char buffer[8192];
    for (;;) {
        // Worked out again on each pass, so interrupts and steady output cannot stretch the limit.
        // Stopping at zero also keeps a negative timeout, which means wait forever, from poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) return false;  // the deadline
        if (polled < 0) return true;    // nothing more can be read
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        // Past the cap the bytes are still read but dropped, so ffmpeg never blocks on a full
        // pipe.
        if (out.size() < (std::size_t{1} << 20)) out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<double> parse_frame_rate(std::string_view line) {
    if (line.find("Stream #") == std::string_view::npos || line.find(": Video: ") == std::string_view::npos) {
        return std::nullopt;
    }
    // Cover art is a still picture with a nominal rate of 90k.
    if (line.find("(attached pic)") != std::string_view::npos) return std::nullopt;
    const auto average = rate_item(line, "fps");
    const auto base = rate_item(line, "tbr");
    // 29.97 fps with 30 tbr gives 30.
    if (average && base) return std::max(*average, *base);
    return average ? average : base;
}

Result<std::optional<double>> probe_frame_rate(const std::string& ffmpeg_path, const std::string& input) {
    auto child = spawn_piped(ffmpeg_path, {"-hide_banner", "-nostdin", "-i", "file:" + input});
    if (!child) return fail(child.error());
    child->stdin_pipe.reset();
    child->stdout_pipe.reset();

    std::string description;
    const bool finished =
        read_until_closed(child->stderr_pipe.get(), description, std::chrono::steady_clock::now() + kFrameRateProbeLimit);
    // Killed before the reap, while the pid still belongs to this child.
    if (!finished) kill_child(child->pid);
    reap_child(child->pid);
    if (!finished) {
        return fail("ffmpeg did not describe " + input + " within " + std::to_string(kFrameRateProbeLimit.count()) +
                    " seconds");
    }

    std::size_t start = 0;
    while (start < description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string::npos) end = description.size();
        if (auto rate = parse_frame_rate(std::string_view(description).substr(start, end - start))) return rate;
        start = end + 1;
    }
    // A description without a rate is a success holding nothing, unlike the errors above.
    return std::optional<double>();
}

}  // namespace quill
