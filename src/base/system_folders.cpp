/*
 * Builds the system folders below a replaceable root, which one mutex guards for all threads. The
 * root is read afresh at each call, so a path obtained before set_system_root still lies below the
 * old one.
 */
#include "base/system_folders.h"

#include <mutex>

namespace morvane {
namespace {

std::mutex root_lock;
fs::path root; // empty: the real file system

fs::path below_root(const char* absolute) {
    std::lock_guard guard(root_lock);
    if (root.empty()) {
        return absolute;
    }
    // Drops the leading slash, since joining an absolute path would discard the root: "/tmp/t" and
    // "/Volumes" give "/tmp/t/Volumes".
    return root / (absolute + 1);
}

} // namespace

fs::path applications_dir() {
    return below_root("/Applications");
}

fs::path volumes_dir() {
    return below_root("/Volumes");
}

fs::path default_install_dir() {
    return below_root("/Applications/Morvane Tools");
}

fs::path system_settings_dir() {
    return below_root("/Library/Application Support/Morvane Launcher");
}

fs::path system_cache_dir() {
    return below_root("/Library/Caches/Morvane Launcher");
}

fs::path system_logs_dir() {
    return below_root("/Library/Logs");
}

bool system_root_moved() {
    std::lock_guard guard(root_lock);
    return !root.empty();
}

void set_system_root(const fs::path& new_root) {
    std::lock_guard guard(root_lock);
    root = new_root;
}

} // namespace morvane
