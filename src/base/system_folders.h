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
// The superuser's own folders, below no home: "/Library/Caches/Morvane Launcher" and
// "/Library/Logs".
fs::path system_cache_dir();
fs::path system_logs_dir();

// Test seam: from now on the system folders lie below `root` ("" restores the real ones).
void set_system_root(const fs::path& root);
// Whether the tests moved them: the folders below their root are then the test's own, made by
// the user the tests run as.
bool system_root_moved();

} // namespace morvane
