#pragma once

#include "app/run_scope.h"
#include "catalogue/app_entry.h"
#include "catalogue/bundle_readings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// One installed copy of a suite app.
struct InstalledApp {
    fs::path path;
    std::string version;
    std::string executable; // its program, from its Info.plist
};

// Bundle identifier → installed copy; only identifiers of the maker, one copy each.
using InstalledMap = std::unordered_map<std::string, InstalledApp>;

// Looks for the suite's apps directly inside the install folder and the standard folders of the
// run (the system's run looks in no home folder).
InstalledMap scan_installed_apps(const fs::path& install_dir, const RunScope& scope);
// The same, reading only the bundles that changed since the last scan made with `readings`.
InstalledMap scan_installed_apps(const fs::path& install_dir, const RunScope& scope,
                                 BundleReadings& readings);

// What a scan with kept readings found, and which of their scans it stands for.
struct InstalledScanMemory {
    std::optional<std::uint64_t> scan;
    InstalledMap found;
};

// The periodic scan: `installed` becomes what the scan above gives. When it meets every bundle as
// the scan before met them, what that one found (`memory`) is given again rather than built, and
// `installed` is left as it is when it holds it already.
void scan_installed_apps(const fs::path& install_dir, const RunScope& scope,
                         BundleReadings& readings, InstalledScanMemory& memory,
                         InstalledMap& installed);

// The standard folders of the scan, in order, without repeats.
std::vector<fs::path> installed_scan_folders(const fs::path& install_dir, const RunScope& scope);

struct AppStatus {
    const InstalledApp* installed = nullptr; // points into the map given to app_status
    // A newer version is offered, or an older one the station is to go back to (its entry
    // `goes_back`).
    bool update_available = false;
};

AppStatus app_status(const AppEntry& entry, const InstalledMap& installed);

// Whether the installed copy sits where the launcher installs this app (true when not
// installed): the launcher in /Applications or the home's Applications, every other app in the
// install folder or the home's "Applications/Morvane Tools". The system's copies are the
// system's: none of them belongs in a home folder.
bool is_in_place(const AppEntry& entry, const std::optional<InstalledApp>& installed,
                 const std::filesystem::path& install_dir, const RunScope& scope);

// The entries "Tout installer" installs: those not installed anywhere the scan looks, but the
// launcher (it runs, so it is installed somewhere).
std::vector<AppEntry> not_installed_entries(const std::vector<AppEntry>& entries,
                                            const InstalledMap& installed);

// How many entries have an update available.
std::size_t count_updatable(const std::vector<AppEntry>& entries, const InstalledMap& installed);

// Copies of the entries that have an update available, in list order.
std::vector<AppEntry> updatable_entries(const std::vector<AppEntry>& entries,
                                        const InstalledMap& installed);

} // namespace morvane
