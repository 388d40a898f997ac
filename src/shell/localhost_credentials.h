// The media server's address and secret for the life of the process: made once
// at start-up, read-only afterwards (no lock needed).
#pragma once

#include <cstdint>
#include <string>

namespace quill::shell {

struct LocalhostCredentials {
    std::string token;  // 32 characters A-Z a-z 0-9; never logged
    std::uint16_t port = 0;
};

}  // namespace quill::shell
