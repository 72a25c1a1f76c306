#include "catalogue/sources.h"

#include "app/paths.h"
#include "app/settings.h"
#include "base/files.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/bundle.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/catalogue.h"
#include "catalogue/icon_cache.h"
#include "enligne/catalogue_fetch.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace morvane {
namespace {

// Categories and descriptions from the source folder's own catalogue.json, if it has one. Only
// a regular file is read: a FIFO of that name would block the frame loop, a link to a device
// could be read without end.
OverlayMap read_overlay(const fs::path& folder) {
    const Result<FileContent> file =
        read_small_regular_file(folder / "catalogue.json", max_source_catalogue_size);
    if (!file || !is_valid_utf8(file->bytes)) {
        return {};
    }
    return read_category_overlay(nlohmann::json::parse(file->bytes, nullptr, false));
}

std::vector<AppEntry> read_folder_entries(const fs::path& folder, BundleReadings& readings) {
    const auto overlay = read_overlay(folder);
    std::vector<AppEntry> entries;
    OpenFolder open_folder(folder);
    const std::vector<std::string> names = open_folder.list();
    entries.reserve(names.size());
    for (const std::string& name : names) {
        if (name_extension(name) != "app") {
            continue;
        }
        std::optional<BundleInfo> info = readings.read(open_folder, name);
        if (!info) {
            continue;
        }
        AppEntry entry;
        entry.name = std::move(info->name);
        entry.bundle_id = std::move(info->bundle_id);
        entry.version = std::move(info->version);
        entry.executable = std::move(info->executable);
        entry.icon_file = std::move(info->icon_file);
        entry.app_path = folder / name;
        if (const auto found = overlay.find(entry.bundle_id); found != overlay.end()) {
            entry.category = found->second.category;
            entry.description = found->second.description;
        } else if (const auto known = builtin_app_info(entry.bundle_id)) {
            entry.category = known->category;
            entry.description = known->description;
        } else {
            entry.category = default_category;
        }
        entries.push_back(std::move(entry));
    }
    readings.finish_scan();
    sort_entries(entries);
    return entries;
}

} // namespace

std::vector<fs::path> discover_sources() {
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

void refresh_entries(App& app, Clock::time_point now) {
    if (app.online) {
        start_catalogue_fetch(app.online_catalogue, false, {});
        app.apps = app.online_catalogue.with(
            [](const OnlineCatalogue& catalogue) { return catalogue.entries; });
    } else if (app.source_dir) {
        app.apps = read_folder_entries(*app.source_dir, app.source_readings);
    } else {
        app.apps.clear();
    }
    app.installed = scan_installed_apps(app.install_dir, app.installed_readings);
    app.last_refresh = now;
    app.last_installed_scan = now;
    start_icon_extraction(app);
}

void change_source_to_folder(App& app, const fs::path& folder) {
    write_source_setting(folder);
    app.online = false;
    const bool known =
        std::any_of(app.sources.begin(), app.sources.end(),
                    [&](const fs::path& source) { return same_path(source, folder); });
    if (!known) {
        app.sources.push_back(folder);
    }
    app.source_dir = folder;
    clear_icon_textures(app);
    refresh_entries(app);
}

void change_source_to_online(App& app) {
    if (app.online) {
        return;
    }
    write_source_setting(OnlineSource{});
    app.online = true;
    clear_icon_textures(app);
    start_catalogue_fetch(app.online_catalogue, true, app.repaint);
    refresh_entries(app);
}

void change_install_folder(App& app, const fs::path& folder) {
    write_install_setting(folder);
    app.install_dir = folder;
    app.installed = scan_installed_apps(app.install_dir, app.installed_readings);
}

void refresh_everything(App& app) {
    if (app.online) {
        start_catalogue_fetch(app.online_catalogue, true, app.repaint);
    }
    app.sources = discover_sources();
    clear_icon_textures(app);
    app.icon_paths.with([](IconMap& icons) { icons.clear(); });
    refresh_entries(app);
}

} // namespace morvane
