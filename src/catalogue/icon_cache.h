#pragma once

#include "base/shared.h"
#include "catalogue/app_entry.h"
#include "catalogue/icon_map.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// Where the window keeps the 128-pixel PNG icons across runs (the user's cache: only the window
// shows them); created on demand, never emptied.
fs::path icon_cache_dir();

// The cache file of an entry. A new version (folder) or a new icon (online) gets a new name, so
// an icon is never replaced under a reader. Nothing when the name could leave the cache folder:
// such an entry simply has no icon.
std::optional<std::string> folder_icon_name(const AppEntry& entry);
std::optional<std::string> online_icon_name(const AppEntry& entry);

// Fills `icons` with a cached PNG for each entry that has, or can be given, one. Runs on a
// background thread; the map's lock is taken only to insert. The folder is resolved by the
// caller so that a task outliving its starter keeps writing where it was meant to.
void extract_icons(std::vector<AppEntry> entries, Shared<IconMap> icons,
                   fs::path cache_folder = icon_cache_dir());

// A cached icon that cannot be read or decoded: its map entry goes (unless a newer path has
// replaced it meanwhile) and so does the file when it lies in the cache folder, so that the next
// refresh makes it again instead of the window decoding the same bad file on every frame.
void forget_broken_icon(const Shared<IconMap>& icons, const std::string& bundle_id,
                        const fs::path& path, const fs::path& cache_folder = icon_cache_dir());

// Copies of the entries that have no icon in the map yet, in list order.
std::vector<AppEntry> entries_without_icon(const std::vector<AppEntry>& entries,
                                           const IconMap& icons);

} // namespace morvane
