#include "platform/platform.h"

namespace morvane::platform {

// "admin" (80): the Mac's administrators, who may write in /Applications.
std::optional<unsigned> administrators_group() {
    return 80u;
}

} // namespace morvane::platform
