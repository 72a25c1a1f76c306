#pragma once

#include <filesystem>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

inline constexpr std::string_view suite_folder_name = "Morvane Tools";

// The user's home folder: HOME when set (even empty), else USERPROFILE, else the per-user
// temporary folder. Resolved on every call.
fs::path home_dir();

// The launcher's folders below the home folder; nothing is created here.
fs::path settings_dir();
fs::path install_txt_path();
fs::path source_txt_path();
fs::path cache_dir();
fs::path log_file_path();
fs::path home_applications_dir(); // "Applications"
fs::path personal_suite_dir();    // "Applications/Morvane Tools"
fs::path developer_dir();         // "Dev/Morvane"
fs::path developer_source_dir();  // "Dev/Morvane/Morvane Tools"
fs::path trash_dir();             // ".Trash"

} // namespace morvane
