#include "platform/platform.h"

#include <sys/param.h>

namespace morvane::platform {

// The kernel keeps MAXCOMLEN (16) bytes of a process name.
std::size_t process_name_limit() {
    return MAXCOMLEN;
}

} // namespace morvane::platform
