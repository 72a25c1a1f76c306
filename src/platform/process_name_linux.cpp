#include "platform/platform.h"

namespace morvane::platform {

// The kernel keeps a process name in 16 bytes, its final NUL included (TASK_COMM_LEN).
std::size_t process_name_limit() {
    return 15;
}

} // namespace morvane::platform
