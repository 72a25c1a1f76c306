#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace morvane::platform {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace morvane::platform
