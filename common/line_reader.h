// Reads a pipe line by line through an 8 KiB buffer. A line is the bytes up to a
// line feed, without it and without a carriage return right before it. Not
// thread-safe: one reader per descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quill {

class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    enum class Outcome { kLine, kEnd, kError };
    // kLine: `line` holds the next line. kError: `error_number` says why; the bytes
    // read of that line are dropped. kEnd: the stream ended (a final unterminated
    // line is returned as kLine first).
    Outcome next(std::string& line, int& error_number);

private:
    int fd_;
    std::array<char, 8192> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

}  // namespace quill
