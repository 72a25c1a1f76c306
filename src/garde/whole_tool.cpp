#include "garde/whole_tool.h"

#include "platform/platform.h"

// The build names the whole tool (the tests' build has one of its own) and where it is built.
#ifndef MORVANE_WHOLE_TOOL_NAME
#define MORVANE_WHOLE_TOOL_NAME "morvane-poste-outil"
#endif

namespace morvane {

fs::path whole_tool_program() {
    const fs::path name = MORVANE_WHOLE_TOOL_NAME;
    if (const std::optional<fs::path> running = platform::running_executable_path()) {
        const fs::path folder = running->parent_path();
        for (const fs::path& candidate :
             {folder / name, folder.parent_path() / "libexec" / "morvane-launcher" / name}) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) {
                return candidate;
            }
        }
    }
#ifdef MORVANE_BUILD_DIR
    return fs::path(MORVANE_BUILD_DIR) / name;
#else
    return name;
#endif
}

} // namespace morvane
