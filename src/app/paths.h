#pragma once

#include <filesystem>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

inline constexpr std::string_view suite_folder_name = "Morvane Tools";

// Whose folders the programs keep. A user's: below their home folder. The superuser's run of the
// station tool keeps the system's (decided once, at its start): its cache, its log and its Trash
// lie below /Library, its settings come from the administrator's file and its options only, and
// no path below any home folder is read or written, whatever HOME says.
void use_system_folders(bool system = true);
bool uses_system_folders();

// The user's home folder: HOME when set (even empty), else USERPROFILE, else the per-user
// temporary folder. Resolved on every call.
fs::path home_dir();

// The launcher's folders (below the home folder, or the system's); nothing is created here.
fs::path settings_dir(); // the system's: where the administrator's file lies
fs::path install_txt_path();
fs::path source_txt_path();
fs::path cache_dir();
fs::path online_cache_dir(); // the cache's "en_ligne": the distribution server's files
fs::path log_file_path();
fs::path home_applications_dir(); // "Applications"
fs::path personal_suite_dir();    // "Applications/Morvane Tools"
fs::path developer_dir();         // "Dev/Morvane"
fs::path developer_source_dir();  // "Dev/Morvane/Morvane Tools"
fs::path trash_dir();             // ".Trash"; the system's: "Corbeille" in the cache

} // namespace morvane
