#include "platform/platform.h"

namespace morvane::platform {

std::string native_tool_program(std::string_view table_program) {
    return std::string(table_program);
}

void close_other_descriptors(posix_spawn_file_actions_t&, posix_spawnattr_t&, short& flags) {
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
}

} // namespace morvane::platform
