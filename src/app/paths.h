#pragma once

#include "app/run_scope.h"

#include <filesystem>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

inline constexpr std::string_view suite_folder_name = "Morvane Tools";
// The worker's own cache, inside the system's: made by the privileged part, the worker's alone.
inline constexpr std::string_view worker_cache_name = "travail";

// The user's home folder: HOME when set (even empty), else USERPROFILE, else the per-user
// temporary folder. Resolved on every call.
fs::path home_dir();

// The folders a run keeps, by whose run it is. A user's lie below their home folder. The
// superuser's run for the whole Mac keeps the system's: its cache, its log and its Trash lie
// below /Library, its settings come from the administrator's file and its options only, and no
// path below any home folder is read or written, whatever HOME says. Nothing is created here.
fs::path settings_dir(const RunScope& scope); // the system's: where the administrator's file lies
fs::path cache_dir(const RunScope& scope);    // the system's worker: its own, inside the system's
fs::path online_cache_dir(const RunScope& scope); // the cache's "en_ligne": the server's files
fs::path log_file_path(const RunScope& scope);
fs::path trash_dir(const RunScope& scope); // ".Trash"; the system's: "Corbeille" in the cache

// A user's own choices of source and install folder (the system's run keeps none).
fs::path install_txt_path();
fs::path source_txt_path();

// The user's folders below their home folder.
fs::path home_applications_dir(); // "Applications"
fs::path personal_suite_dir();    // "Applications/Morvane Tools"
fs::path developer_dir();         // "Dev/Morvane"
fs::path developer_source_dir();  // "Dev/Morvane/Morvane Tools"

} // namespace morvane
