#include "catalogue/installed.h"

#include "app/paths.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/version.h"

#include <algorithm>

namespace morvane {
namespace {

// Adds the suite's apps lying directly in `folder` that the map does not hold yet. Each bundle is
// read by `read`, given the open folder, the entry's name and its path (read_bundle_info or kept
// readings), which answers with anything that tests and points like a pointer to a BundleInfo.
template <class ReadBundle>
void scan_folder(const fs::path& folder, InstalledMap& found, ReadBundle& read) {
    OpenFolder open_folder(folder);
    for (const std::string& name : open_folder.list()) {
        if (name_extension(name) != "app") {
            continue;
        }
        fs::path path = folder / name;
        const auto info = read(open_folder, name, path);
        if (!info || !info->bundle_id.starts_with(maker_prefix) ||
            found.contains(info->bundle_id)) {
            continue;
        }
        found.emplace(info->bundle_id, InstalledApp{std::move(path), info->version});
    }
}

template <class ReadBundle>
InstalledMap scan_folders(const fs::path& install_dir, ReadBundle&& read) {
    InstalledMap found;
    // The install folder comes first so that the copy the launcher manages is the one reported
    // when a stray copy of the same app also lies in a standard folder.
    for (const fs::path& folder : installed_scan_folders(install_dir)) {
        scan_folder(folder, found, read);
    }
    return found;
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
    return scan_folders(install_dir,
                        [](const OpenFolder&, const std::string&, const fs::path& bundle) {
                            return read_bundle_info(bundle);
                        });
}

InstalledMap scan_installed_apps(const fs::path& install_dir, BundleReadings& readings) {
    // Only the identifier and version count here: the icon is not looked for.
    InstalledMap found = scan_folders(
        install_dir, [&](const OpenFolder& folder, const std::string& name, const fs::path&) {
            return readings.read_without_icon(folder, name);
        });
    readings.finish_scan();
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
