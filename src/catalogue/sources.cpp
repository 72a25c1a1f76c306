#include "catalogue/sources.h"

#include "app/paths.h"
#include "app/settings.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "catalogue/icon_cache.h"
#include "enligne/catalogue_fetch.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace morvane {
namespace {

// Categories and descriptions from the source folder's own catalogue.json, if it has one.
OverlayMap read_overlay(const fs::path& folder) {
    const Result<std::string> text = read_file(folder / "catalogue.json");
    if (!text || !is_valid_utf8(*text)) {
        return {};
    }
    return read_category_overlay(nlohmann::json::parse(*text, nullptr, false));
}

std::vector<AppEntry> read_folder_entries(const fs::path& folder) {
    const auto overlay = read_overlay(folder);
    std::vector<AppEntry> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        const fs::path& path = listing->path();
        if (file_extension(path) != "app") {
            continue;
        }
        std::optional<BundleInfo> info = read_bundle_info(path);
        if (!info) {
            continue;
        }
        AppEntry entry;
        entry.name = std::move(info->name);
        entry.bundle_id = std::move(info->bundle_id);
        entry.version = std::move(info->version);
        entry.executable = std::move(info->executable);
        entry.icon_file = std::move(info->icon_file);
        entry.app_path = path;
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
    sort_entries(entries);
    return entries;
}

} // namespace

std::vector<fs::path> discover_sources() {
    std::vector<fs::path> candidates{developer_source_dir()};
    std::error_code error;
    fs::directory_iterator volumes(volumes_dir(), error);
    for (; !error && volumes != fs::directory_iterator(); volumes.increment(error)) {
        candidates.push_back(volumes->path() / suite_folder_name);
    }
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
        app.apps = read_folder_entries(*app.source_dir);
    } else {
        app.apps.clear();
    }
    app.installed = scan_installed_apps(app.install_dir);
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
    app.installed = scan_installed_apps(app.install_dir);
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
