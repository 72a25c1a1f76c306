/*
 * Swaps two existing paths in one atomic step, returning 0 or an errno value.
 */
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace morvane::platform {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    // With AT_FDCWD, relative paths start from the current folder.
    return exchange_at(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str());
}

int exchange_at(int folder_a, const char* a, int folder_b, const char* b) {
    return ::renameat2(folder_a, a, folder_b, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace morvane::platform
