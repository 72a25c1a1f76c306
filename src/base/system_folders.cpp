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

void set_system_root(const fs::path& new_root) {
    std::lock_guard guard(root_lock);
    root = new_root;
}

} // namespace morvane
