#include "common/line_reader.h"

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
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return Outcome::kLine;
            }
            line.append(start, end_ - begin_);
            begin_ = end_ = 0;
            drop_overwritten_redraws(line);
        }
        if (at_end_) return line.empty() ? Outcome::kEnd : Outcome::kLine;
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        } else if (n == 0) {
            at_end_ = true;
        } else if (errno != EINTR) {
            error_number = errno;
            line.clear();
            return Outcome::kError;
        }
    }
}

}  // namespace quill
