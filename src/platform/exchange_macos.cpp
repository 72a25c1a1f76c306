/*
 * Swaps two paths in one call to macOS's renamex_np and hands back errno when it fails.
 */
#include "platform/platform.h"

#include <cerrno>
#include <stdio.h>

namespace morvane::platform {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

} // namespace morvane::platform
