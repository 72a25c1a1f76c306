#include "platform/platform.h"

#include <array>
#include <utility>

namespace morvane::platform {
namespace {

// macOS tools that Linux lacks, and the stand-in of ours that does what the launcher needs of
// each. The other tools of the table (curl, pgrep, sh) are used as they are.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> standins = {{
    {"/usr/bin/ditto", "ditto"},
    {"/usr/bin/xattr", "xattr"},
    {"/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
     "Support/lsregister",
     "lsregister"},
    {"/usr/bin/osascript", "osascript"},
    {"osascript", "osascript"},
    {"/usr/bin/open", "open"},
    {"/usr/bin/sips", "sips"},
    {"/usr/bin/defaults", "defaults"},
}};

} // namespace

std::string native_tool_program(std::string_view table_program) {
    for (const auto& [program, standin] : standins) {
        if (program == table_program) {
            return std::string(MORVANE_STANDINS_DIR) + "/" + std::string(standin);
        }
    }
    return std::string(table_program);
}

void close_other_descriptors(posix_spawn_file_actions_t& actions, posix_spawnattr_t&, short&) {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

} // namespace morvane::platform
