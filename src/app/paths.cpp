/*
 * Turns a run's scope into folder paths. The system's scope starts from the folders of
 * base/system_folders, a user's from home_dir(), which falls back to the temporary folder when the
 * environment names no home. The path functions only join names, without checking that a folder
 * exists, and keep no result: a changed HOME shows at the next call.
 */
#include "app/paths.h"

#include "base/system_folders.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace morvane {
namespace {

// The Darwin per-user temporary folder name (_CS_DARWIN_USER_TEMP_DIR); other systems refuse it.
constexpr int darwin_user_temp_dir_name = 65537;

fs::path user_temp_dir() {
    if (const char* tmpdir = std::getenv("TMPDIR")) {
        return tmpdir;
    }
    // Without a buffer, confstr gives the size it needs, terminating NUL included, or 0 for a name
    // it does not know: a size of 8 leaves 7 characters.
    const std::size_t size = confstr(darwin_user_temp_dir_name, nullptr, 0);
    if (size > 0) {
        std::string buffer(size, '\0');
        confstr(darwin_user_temp_dir_name, buffer.data(), buffer.size());
        buffer.resize(size - 1); // without its terminating NUL
        return buffer;
    }
    return "/tmp";
}

fs::path user_settings_dir() {
    return home_dir() / "Library" / "Application Support" / "Morvane Launcher";
}

} // namespace

fs::path home_dir() {
    if (const char* home = std::getenv("HOME")) {
        return home;
    }
    if (const char* profile = std::getenv("USERPROFILE")) {
        return profile;
    }
    return user_temp_dir();
}

fs::path settings_dir(const RunScope& scope) {
    return scope.for_the_system() ? system_settings_dir() : user_settings_dir();
}

fs::path install_txt_path() {
    return user_settings_dir() / "install.txt";
}

fs::path source_txt_path() {
    return user_settings_dir() / "source.txt";
}

fs::path cache_dir(const RunScope& scope) {
    // Tested first because the worker's scope is for the system too: the test below would hand it
    // the system's whole cache instead of its own folder inside it.
    if (scope.by_worker) {
        return system_cache_dir() / worker_cache_name;
    }
    return scope.for_the_system() ? system_cache_dir()
                                  : home_dir() / "Library" / "Caches" / "Morvane Launcher";
}

fs::path online_cache_dir(const RunScope& scope) {
    return cache_dir(scope) / "en_ligne";
}

fs::path log_file_path(const RunScope& scope) {
    const fs::path logs =
        scope.for_the_system() ? system_logs_dir() : home_dir() / "Library" / "Logs";
    return logs / "Morvane Launcher.log";
}

fs::path home_applications_dir() {
    return home_dir() / "Applications";
}

fs::path personal_suite_dir() {
    return home_applications_dir() / suite_folder_name;
}

fs::path developer_dir() {
    return home_dir() / "Dev" / "Morvane";
}

fs::path developer_source_dir() {
    return developer_dir() / suite_folder_name;
}

// by_worker does not count here: the worker's scope gives the system's folder too.
fs::path trash_dir(const RunScope& scope) {
    return scope.for_the_system() ? system_cache_dir() / "Corbeille" : home_dir() / ".Trash";
}

} // namespace morvane
