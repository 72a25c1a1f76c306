#pragma once

#include "app/run_scope.h"
#include "catalogue/app_entry.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/installed.h"
#include "catalogue/source_list_memory.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// A source folder's own catalogue.json larger than this is not read (a suite's takes a few
// kilobytes).
inline constexpr std::uint64_t max_source_catalogue_size = 4 * 1024 * 1024;

// The existing "Morvane Tools" folders: the developer's, then one at the top of each volume.
// The system's run installs only from a source the administrator names (none is discovered): a
// folder found on a volume any user may mount would be theirs to fill.
std::vector<fs::path> discover_sources(const RunScope& scope);

// The list when the source folder cannot be read (a volume gone): the installed apps, as their
// bundles say them (name, version, program) with the built-in table's category and description,
// and nothing to install them from (no path in a source).
std::vector<AppEntry> installed_entries(const InstalledMap& installed);

// Makes `list` the apps of a source folder, sorted: each bundle's Info.plist, with its category
// and description from the folder's catalogue.json, else the built-in table. Reads only what
// changed since the last reading made with `readings`; when nothing did, the list `memory` keeps
// is given again, and `list` is left as it is when it holds it already. Never fails: what cannot
// be read is left out.
void read_source_folder(const fs::path& folder, BundleReadings& readings, SourceListMemory& memory,
                        std::vector<AppEntry>& list);

} // namespace morvane
