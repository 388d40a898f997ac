/*
 * Draws 32-bit words from getrandom and repeats the draw until one falls in the range that favours
 * no remainder.
 */
#include "localhost/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace quill::localhost {

namespace {

Result<std::uint32_t> random_word() {
    std::uint32_t word = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&word);
    std::size_t filled = 0;
    while (filled < sizeof word) {
        const ssize_t got = getrandom(bytes + filled, sizeof word - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return word;
}

}  // namespace

Result<std::uint32_t> secure_random_below(std::uint32_t bound) {
    // Accept only words below the largest multiple of `bound`, so every residue
    // is equally likely.
    const std::uint64_t span = std::uint64_t{1} << 32;
    // For a bound of 10000, 4294967296 % 10000 is 7296, so the limit is 4294960000. Both values
    // are 64-bit because a bound that is a power of two gives a limit of 2^32 itself.
    const std::uint64_t limit = span - span % bound;
    while (true) {
        auto word = random_word();
        if (!word) return word;
        if (*word < limit) return static_cast<std::uint32_t>(*word % bound);
    }
}

}  // namespace quill::localhost
