#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The launcher's version, given by the build: the project's version, which the bundle's
// Info.plist carries too.
inline constexpr std::string_view launcher_version = MORVANE_VERSION;

// The first line a start writes to the log.
inline std::string start_banner() {
    return "=== Démarrage Morvane Launcher " + std::string(launcher_version) + " ===";
}

} // namespace morvane
