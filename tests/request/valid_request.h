// A complete job request as the interface sends it: two triggers (text with a child
// trigger, classifier with empty lists) and an unknown "version" key in every record.
#pragma once

#include <nlohmann/json.hpp>

namespace quill::testing {

nlohmann::json valid_request();

// The key the valid request adds to every record and the parser must ignore.
inline constexpr const char* kUnknownKey = "version";

}  // namespace quill::testing
