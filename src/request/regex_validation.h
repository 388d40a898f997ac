// Validation of the patterns a job request carries.
#pragma once

#include <string_view>

#include "common/error.h"

namespace quill::request {

// Compiles `pattern` (UTF-8, Perl-style syntax with inline flags such as "(?ims)") to
// check it, then frees it. Refuses with the compiler's message and the byte offset
// where it stopped. ECMAScript-style \uXXXX and \u{...} escapes are accepted, since
// the interface writes its patterns in that grammar. Thread-safe.
Status validate_regex(std::string_view pattern);

}  // namespace quill::request
