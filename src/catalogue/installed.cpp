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

// Adds an installed copy, unless it is no app of the suite or an earlier folder holds one.
void add_installed(InstalledMap& found, const BundleInfo& info, fs::path path) {
    if (info.bundle_id.starts_with(maker_prefix) && !found.contains(info.bundle_id)) {
        found.emplace(info.bundle_id, InstalledApp{std::move(path), info.version, info.executable});
    }
}

// A bundle of the scanned folders, as its kept reading gave it.
struct MetBundle {
    const fs::path* folder;
    std::string name;
    const BundleInfo* info;
};

// The bundles lying directly in the folders, in scan order: the install folder comes first so
// that the copy the launcher manages is the one reported when a stray copy of the same app also
// lies in a standard folder.
std::vector<MetBundle> meet_bundles(const std::vector<fs::path>& folders,
                                    BundleReadings& readings) {
    std::vector<MetBundle> met;
    for (const fs::path& folder : folders) {
        OpenFolder open_folder(folder);
        for (std::string& name : open_folder.list()) {
            if (name_extension(name) != "app") {
                continue;
            }
            if (const BundleInfo* info = readings.read_without_icon(open_folder, name)) {
                met.push_back({&folder, std::move(name), info});
            }
        }
    }
    return met;
}

bool same_installed(const InstalledMap& a, const InstalledMap& b) {
    return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const auto& copy) {
               const auto other = b.find(copy.first);
               return other != b.end() && other->second.version == copy.second.version &&
                      other->second.path.native() == copy.second.path.native();
           });
}

} // namespace

std::vector<fs::path> installed_scan_folders(const fs::path& install_dir, const RunScope& scope) {
    std::vector<fs::path> candidates{install_dir, default_install_dir(), applications_dir()};
    if (!scope.for_the_system()) {
        candidates.insert(candidates.begin() + 2, personal_suite_dir());
        candidates.push_back(home_applications_dir());
    }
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

InstalledMap scan_installed_apps(const fs::path& install_dir, const RunScope& scope) {
    InstalledMap found;
    for (const fs::path& folder : installed_scan_folders(install_dir, scope)) {
        for (const std::string& name : list_folder(folder)) {
            if (name_extension(name) != "app") {
                continue;
            }
            fs::path path = folder / name;
            if (const std::optional<BundleInfo> info = read_bundle_info(path)) {
                add_installed(found, *info, std::move(path));
            }
        }
    }
    return found;
}

InstalledMap scan_installed_apps(const fs::path& install_dir, const RunScope& scope,
                                 BundleReadings& readings) {
    InstalledScanMemory memory;
    InstalledMap found;
    scan_installed_apps(install_dir, scope, readings, memory, found);
    return found;
}

void scan_installed_apps(const fs::path& install_dir, const RunScope& scope,
                         BundleReadings& readings, InstalledScanMemory& memory,
                         InstalledMap& installed) {
    // Only the identifier and version count here: the icon is not looked for.
    const std::vector<fs::path> folders = installed_scan_folders(install_dir, scope);
    const std::vector<MetBundle> met = meet_bundles(folders, readings);
    const bool same_bundles = readings.finish_scan();
    if (!same_bundles || memory.scan != readings.scan_before()) {
        memory.found.clear();
        for (const MetBundle& bundle : met) {
            add_installed(memory.found, *bundle.info, *bundle.folder / bundle.name);
        }
    }
    memory.scan = readings.last_scan();
    if (!same_installed(installed, memory.found)) {
        installed = memory.found;
    }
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
    // A catalogue past its expiry offers nothing: the server may be stuck on old versions.
    const bool offered =
        (!entry.online || !entry.online->catalogue_expired) && !entry.offer_failure;
    // Going back to an older version (a pin, a withdrawal) is a change to make, as an update is.
    const bool change = entry.goes_back ? entry.version != copy->second.version
                                        : is_newer_version(entry.version, copy->second.version);
    return {&copy->second, offered && change};
}

std::vector<AppEntry> not_installed_entries(const std::vector<AppEntry>& entries,
                                            const InstalledMap& installed) {
    std::vector<AppEntry> missing;
    for (const AppEntry& entry : entries) {
        if (entry.bundle_id != launcher_bundle_id && !installed.contains(entry.bundle_id)) {
            missing.push_back(entry);
        }
    }
    return missing;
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

bool is_in_place(const AppEntry& entry, const std::optional<InstalledApp>& installed,
                 const fs::path& install_dir, const RunScope& scope) {
    if (!installed) {
        return true;
    }
    const auto folder = parent_folder(installed->path);
    if (!folder) {
        return false;
    }
    const bool personal = !scope.for_the_system();
    if (entry.bundle_id == launcher_bundle_id) {
        return same_path(*folder, applications_dir()) ||
               (personal && same_path(*folder, home_applications_dir()));
    }
    return same_path(*folder, install_dir) ||
           (personal && same_path(*folder, personal_suite_dir()));
}

} // namespace morvane
