/*
 * Splits a descriptor's bytes into lines through a buffer that outlives each call, and checks text
 * for well-formed UTF-8. Bytes left after a newline wait between begin_ and end_ for the next
 * call, and a line spanning several reads is pieced together in the caller's string. The
 * descriptor is read only when the buffer is used up.
 */
#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace quill {

namespace {
// ffmpeg redraws its progress line with carriage returns and ends it only at
// exit. A pending line past this size keeps only its last redraw, so a long video
// cannot grow one log line without bound.
constexpr std::size_t kMaxPendingLine = 64 * 1024;

void drop_overwritten_redraws(std::string& line) {
    if (line.size() <= kMaxPendingLine) return;
    // Searching from the second-last character skips a return that ends the line, so "a\rb\r"
    // keeps "b\r" rather than nothing. A line with no earlier return stays whole.
    auto last_return = line.rfind('\r', line.size() - 2);
    if (last_return != std::string::npos) line.erase(0, last_return + 1);
}
}  // namespace

LineReader::Outcome LineReader::next(std::string& line, int& error_number) {
    line.clear();
    for (;;) {
        if (begin_ < end_) {
            const char* start = buffer_.data() + begin_;
            const void* newline = std::memchr(start, '\n', end_ - begin_);
            if (newline) {
                auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
                line.append(start, length);
                begin_ += length + 1;
                // Testing the assembled line, not the buffer, also catches a "\r\n" split across
                // two reads.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return Outcome::kLine;
            }
            line.append(start, end_ - begin_);
            begin_ = end_ = 0;
            drop_overwritten_redraws(line);
        }
        // Text after the last newline is still delivered as a line; the call after that finds
        // nothing and reports kEnd.
        if (at_end_) return line.empty() ? Outcome::kEnd : Outcome::kLine;
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        } else if (n == 0) {
            at_end_ = true;
        } else if (errno != EINTR) {
            error_number = errno;
            // A failed read discards the partial line, so the caller never sees half of one.
            line.clear();
            return Outcome::kError;
        }
    }
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t min_code = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min_code = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min_code = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min_code = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The sequence must fit in the text: a two-byte lead as the last byte fails here, before
        // the loop can read past the end.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto continuation = static_cast<unsigned char>(text[i + k]);
            if ((continuation & 0xC0) != 0x80) return false;
            code = (code << 6) | (continuation & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below its minimum 0x80), values past the
        // Unicode range and UTF-16 surrogates.
        if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace quill
