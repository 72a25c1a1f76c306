#include "catalogue/installed.h"

#include "app/paths.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/version.h"

#include <algorithm>
#include <system_error>

namespace morvane {
namespace {

// Adds the suite's apps lying directly in `folder` that the map does not hold yet.
void scan_folder(const fs::path& folder, InstalledMap& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            return;
        }
        const fs::path& path = entries->path();
        if (file_extension(path) != "app") {
            continue;
        }
        auto info = read_bundle_info(path);
        if (!info || !info->bundle_id.starts_with(maker_prefix)) {
            continue;
        }
        found.try_emplace(std::move(info->bundle_id), InstalledApp{path, std::move(info->version)});
    }
}

} // namespace

std::vector<fs::path> installed_scan_folders(const fs::path& install_dir) {
    const fs::path candidates[] = {install_dir, default_install_dir(), personal_suite_dir(),
                                   applications_dir(), home_applications_dir()};
    std::vector<fs::path> folders;
    for (const fs::path& candidate : candidates) {
        const bool seen = std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
            return same_path(folder, candidate);
        });
        if (!seen) {
            folders.push_back(candidate);
        }
    }
    return folders;
}

InstalledMap scan_installed_apps(const fs::path& install_dir) {
    InstalledMap found;
    // The install folder comes first so that the copy the launcher manages is the one reported
    // when a stray copy of the same app also lies in a standard folder.
    for (const fs::path& folder : installed_scan_folders(install_dir)) {
        scan_folder(folder, found);
    }
    return found;
}

AppStatus app_status(const AppEntry& entry, const InstalledMap& installed) {
    // Most users start with nothing installed; the list asks for every card on every frame.
    if (installed.empty()) {
        return {};
    }
    const auto copy = installed.find(entry.bundle_id);
    if (copy == installed.end()) {
        return {};
    }
    return {&copy->second, is_newer_version(entry.version, copy->second.version)};
}

std::size_t count_updatable(const std::vector<AppEntry>& entries, const InstalledMap& installed) {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const AppEntry& entry) {
            return app_status(entry, installed).update_available;
        }));
}

std::vector<AppEntry> updatable_entries(const std::vector<AppEntry>& entries,
                                        const InstalledMap& installed) {
    std::vector<AppEntry> updatable;
    for (const AppEntry& entry : entries) {
        if (app_status(entry, installed).update_available) {
            updatable.push_back(entry);
        }
    }
    return updatable;
}

} // namespace morvane
