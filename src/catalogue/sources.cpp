#include "catalogue/sources.h"

#include "app/paths.h"
#include "base/files.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/bundle.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace morvane {
namespace {

// The category and description the launcher knows for an app of the suite, or the default
// category for any other.
void describe_as_known(AppEntry& entry) {
    if (const auto known = builtin_app_info(entry.bundle_id)) {
        entry.category = known->category;
        entry.description = known->description;
    } else {
        entry.category = default_category;
    }
}

// Categories and descriptions from the source folder's own catalogue.json, if it has one. Only
// a regular file is read: a FIFO of that name would block the frame loop, a link to a device
// could be read without end.
OverlayMap read_overlay(const fs::path& catalogue) {
    const Result<FileContent> file = read_small_regular_file(catalogue, max_source_catalogue_size);
    if (!file || !is_valid_utf8(file->bytes)) {
        return {};
    }
    return read_category_overlay(nlohmann::json::parse(file->bytes, nullptr, false));
}

// A source folder's bundle, as its reading gave it.
struct ListedBundle {
    const std::string* name;
    BundleReadings::View view;
};

std::vector<AppEntry> build_entries(const fs::path& folder,
                                    const std::vector<ListedBundle>& bundles,
                                    const OverlayMap& overlay) {
    std::vector<AppEntry> entries;
    entries.reserve(bundles.size());
    for (const auto& [name, view] : bundles) {
        const BundleInfo& info = *view.info;
        AppEntry entry;
        entry.name = info.name;
        entry.bundle_id = info.bundle_id;
        entry.version = info.version;
        entry.executable = info.executable;
        if (view.icon_found) {
            entry.icon_file = info.icon_file;
        }
        entry.app_path = folder / *name;
        if (const auto found = overlay.find(entry.bundle_id); found != overlay.end()) {
            entry.category = found->second.category;
            entry.description = found->second.description;
            entry.whats_new = found->second.whats_new;
        } else {
            describe_as_known(entry);
        }
        entries.push_back(std::move(entry));
    }
    sort_entries(entries);
    return entries;
}

bool same_entry(const AppEntry& a, const AppEntry& b) {
    const auto same_path = [](const fs::path& x, const fs::path& y) {
        return x.native() == y.native();
    };
    return a.name == b.name && a.bundle_id == b.bundle_id && a.version == b.version &&
           a.executable == b.executable && same_path(a.app_path, b.app_path) &&
           a.category == b.category && a.description == b.description &&
           a.whats_new == b.whats_new && a.icon_file.has_value() == b.icon_file.has_value() &&
           (!a.icon_file || same_path(*a.icon_file, *b.icon_file)) && !a.online && !b.online;
}

// Puts `entries` in `list`, unless the list holds them already: the copy of a few hundred
// entries would cost more than the look.
void give_entries(std::vector<AppEntry>& list, const std::vector<AppEntry>& entries) {
    if (!std::equal(list.begin(), list.end(), entries.begin(), entries.end(), same_entry)) {
        list = entries;
    }
}

} // namespace

// The refresh runs on the UI thread every 10 seconds, and almost always finds the folder as it
// was: then the list is the one it built last time.
void read_source_folder(const fs::path& folder, BundleReadings& readings, SourceListMemory& memory,
                        std::vector<AppEntry>& list) {
    const std::int64_t now = readings.now();
    const fs::path catalogue_path = folder / "catalogue.json";
    const std::optional<FileStamp> catalogue = regular_file_stamp(catalogue_path);
    OpenFolder open_folder(folder);
    const std::vector<std::string> names = open_folder.list();
    std::vector<ListedBundle> bundles;
    bundles.reserve(names.size());
    for (const std::string& name : names) {
        if (name_extension(name) != "app") {
            continue;
        }
        if (const BundleReadings::View view = readings.read(open_folder, name); view.info) {
            bundles.push_back({&name, view});
        }
    }
    const bool same_bundles = readings.finish_scan();
    const bool stands = same_bundles && memory.scan == readings.scan_before() &&
                        memory.folder == folder && memory.catalogue == catalogue;
    if (!stands) {
        memory.entries = build_entries(folder, bundles, read_overlay(catalogue_path));
        memory.folder = folder;
        memory.catalogue = catalogue;
    }
    memory.scan = !catalogue || is_settled(*catalogue, now)
                      ? std::optional<std::uint64_t>(readings.last_scan())
                      : std::nullopt;
    give_entries(list, memory.entries);
}

std::vector<fs::path> discover_sources(const RunScope& scope) {
    if (scope.for_the_system()) {
        return {};
    }
    std::vector<fs::path> candidates{developer_source_dir()};
    const fs::path volumes = volumes_dir();
    for (const std::string& volume : list_folder(volumes)) {
        candidates.push_back(volumes / volume / suite_folder_name);
    }
    std::error_code error;
    std::vector<fs::path> sources;
    for (const fs::path& candidate : candidates) {
        if (fs::is_directory(candidate, error)) {
            sources.push_back(candidate);
        }
    }
    return sources;
}

std::vector<AppEntry> installed_entries(const InstalledMap& installed) {
    std::vector<AppEntry> entries;
    entries.reserve(installed.size());
    for (const auto& [bundle_id, copy] : installed) {
        AppEntry entry;
        entry.name = copy.path.stem().native();
        entry.bundle_id = bundle_id;
        entry.version = copy.version;
        entry.executable = copy.executable;
        describe_as_known(entry);
        entries.push_back(std::move(entry));
    }
    sort_entries(entries);
    return entries;
}

} // namespace morvane
