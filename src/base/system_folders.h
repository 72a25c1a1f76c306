#pragma once

#include <filesystem>

namespace morvane {

namespace fs = std::filesystem;

// The absolute folders of the system that the launcher reads and writes. Every use of them goes
// through these functions, so that tests can move them below a folder of their own.
fs::path applications_dir();    // "/Applications"
fs::path volumes_dir();         // "/Volumes"
fs::path default_install_dir(); // "/Applications/Morvane Tools"
// "/Library/Application Support/Morvane Launcher": what an administrator sets for every user.
fs::path system_settings_dir();

// Test seam: from now on the system folders lie below `root` ("" restores the real ones).
void set_system_root(const fs::path& root);

} // namespace morvane
