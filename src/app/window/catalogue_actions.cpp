#include "app/window/catalogue_actions.h"

#include "app/settings.h"
#include "app/window/open_apps_look.h"
#include "base/path_rules.h"
#include "catalogue/icon_cache.h"
#include "catalogue/installed.h"
#include "catalogue/sources.h"
#include "catalogue/version_choice.h"
#include "enligne/catalogue_fetch.h"
#include "install/running_apps.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace morvane {

void refresh_entries(App& app, Clock::time_point now) {
    if (app.online) {
        start_catalogue_fetch(app.online_catalogue, false, {});
        app.online_catalogue.with([&](const OnlineCatalogue& catalogue) {
            app.apps = catalogue.entries;
            app.listed_catalogue_revision = catalogue.revision;
        });
        const std::int64_t unix_now = std::time(nullptr);
        for (AppEntry& entry : app.apps) {
            entry.online->catalogue_expired = offer_expired(entry, unix_now);
        }
    } else if (app.source_dir) {
        app.source_problem = source_folder_problem(*app.source_dir);
        if (!app.source_problem) {
            read_source_folder(*app.source_dir, app.source_readings, app.source_list, app.apps);
        }
    } else {
        app.apps.clear();
    }
    rescan_installed_apps(app);
    if (app.online) {
        // Each app at the version this station is offered: its ring's, its pin's, its system's.
        choose_offered_versions(app.apps, app.installed, app.managed);
    }
    if (!app.online && app.source_dir && app.source_problem) {
        // What is installed stays on screen, to be opened, shown and uninstalled.
        app.apps = installed_entries(app.installed);
    }
    app.last_refresh = now;
    app.last_installed_scan = now;
    start_icon_extraction(app);
}

std::optional<std::string> source_folder_problem(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        return "Source illisible : le dossier « " + path_text(folder) + " » " +
               (error == ENOENT ? std::string("est introuvable (volume déconnecté ?)")
                                : "ne peut être lu (" + system_error_text(error) + ")") +
               ". Les apps installées restent là ; rien ne s'installe ni ne se met à jour avant "
               "son retour.";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "Source illisible : « " + path_text(folder) +
               " » n'est pas un dossier. Les apps installées restent là.";
    }
    return std::nullopt;
}

void rescan_installed_apps(App& app) {
    wait_for_installed_look(app);
    scan_installed_apps(app.install_dir, RunScope::user(), app.installed_readings,
                        app.installed_memory, app.installed);
    ++app.installed_generation;
    take_open_apps(app);
    look_for_open_apps(app);
}

void change_source_to_folder(App& app, const fs::path& folder) {
    if (source_fixed(app.managed)) {
        return; // fixed by the administrator
    }
    write_source_setting(folder);
    app.source_chosen = true;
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
    if (source_fixed(app.managed)) {
        return;
    }
    if (app.online) {
        // Chosen as it was offered on a first run: from now on the user's own choice.
        if (!app.source_chosen) {
            write_source_setting(OnlineSource{});
            app.source_chosen = true;
        }
        return;
    }
    write_source_setting(OnlineSource{});
    app.source_chosen = true;
    app.online = true;
    clear_icon_textures(app);
    start_catalogue_fetch(app.online_catalogue, true, app.repaint);
    refresh_entries(app);
}

void change_install_folder(App& app, const fs::path& folder) {
    if (install_folder_fixed(app.managed)) {
        return; // fixed by the administrator
    }
    write_install_setting(folder);
    app.install_dir = folder;
    rescan_installed_apps(app);
}

void refresh_everything(App& app) {
    // What "Actualiser" finds takes the bottom line: the last outcome there is old news.
    app.status.reset();
    if (app.online) {
        start_catalogue_fetch(app.online_catalogue, true, app.repaint);
    }
    app.sources = discover_sources(RunScope::user());
    clear_icon_textures(app);
    app.icon_paths.with([](IconMap& icons) { icons.clear(); });
    refresh_entries(app);
}

void start_icon_extraction(App& app) {
    // A task stuck on a stalled server would otherwise meet a new one at every refresh; the
    // apps it leaves without an icon are taken by the first refresh after it ends.
    if (app.icon_extraction_running.with([](const bool& running) { return running; })) {
        return;
    }
    std::vector<AppEntry> missing = app.icon_paths.with(
        [&](const IconMap& icons) { return entries_without_icon(app.apps, icons); });
    if (missing.empty()) {
        return;
    }
    // Only the UI thread starts tasks, so nothing can start one between the test and here.
    app.icon_extraction_running.with([](bool& running) { running = true; });
    std::thread([entries = std::move(missing), icons = app.icon_paths,
                 running = app.icon_extraction_running, folder = icon_cache_dir()]() mutable {
        extract_icons(std::move(entries), std::move(icons), std::move(folder));
        running.with([](bool& flag) { flag = false; });
    }).detach();
}

} // namespace morvane
