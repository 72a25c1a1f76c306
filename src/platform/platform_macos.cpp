/*
 * Descriptor closing and the executable's path rest on a macOS spawn flag and the dynamic loader;
 * no state is kept between calls.
 */
#include "platform/platform.h"

#include <mach-o/dyld.h>
#include <unistd.h>
#include <vector>

namespace morvane::platform {

std::string native_tool_program(std::string_view table_program) {
    return std::string(table_program);
}

void close_other_descriptors(posix_spawn_file_actions_t&, posix_spawnattr_t&, short& flags) {
    // The child keeps only descriptors its file actions set up, even for 0 to 2; this takes effect
    // once the caller stores `flags` in the attributes.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
}

void close_descriptors_from(int first, int table_size) {
    for (int fd = first; fd < table_size; ++fd) {
        ::close(fd);
    }
}

std::optional<std::filesystem::path> running_executable_path() {
    std::uint32_t size = 0;
    // A size of 0 is too small, so this call only writes the needed length into `size`.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    return std::filesystem::path(buffer.data());
}

} // namespace morvane::platform
