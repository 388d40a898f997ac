#include "shell/process_age.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quill::shell {

long long process_age_ms() {
    std::ifstream stat_file("/proc/self/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) return -1;
    // Fields after the command name (which may hold spaces) start at ") ".
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    // starttime is field 22 of the line; the state is field 3, the first here.
    for (int index = 3; index < 22 && fields >> field; ++index) {
    }
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return now_ms - static_cast<long long>(start_ticks * 1000 / static_cast<unsigned long long>(ticks_per_second));
}

}  // namespace quill::shell
