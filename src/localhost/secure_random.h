// Uniform random numbers from the operating system's secure source (getrandom).
// Thread-safe.
#pragma once

#include <cstdint>

#include "common/error.h"

namespace quill::localhost {

// A number drawn uniformly from [0, bound), bound > 0, without modulo bias
// (rejection sampling). Fails only when the system source fails.
Result<std::uint32_t> secure_random_below(std::uint32_t bound);

}  // namespace quill::localhost
