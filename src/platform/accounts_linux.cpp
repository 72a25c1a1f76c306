#include "platform/platform.h"

namespace morvane::platform {

// No group of Linux systems is the administrators' everywhere: only the superuser counts.
std::optional<unsigned> administrators_group() {
    return std::nullopt;
}

} // namespace morvane::platform
