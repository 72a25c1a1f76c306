/*
 * Builds one snapshot of the station for the command line and answers questions about it. The read
 * goes from the managed settings through the conflict checks, the choice of folders and the
 * superuser's folder checks to the scan of installed apps, and to the source last. A refusal
 * therefore comes before the scan, while a source that fails still leaves the scan to show. The
 * later functions take the finished snapshot, or its list of apps, as const and derive pins,
 * exclusions, states and name matches from it.
 */
#include "poste/station.h"

#include "app/managed_settings.h"
#include "app/paths.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/source_list_memory.h"
#include "catalogue/sources.h"
#include "catalogue/version.h"
#include "catalogue/version_choice.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/mirror.h"
#include "install/requests.h"
#include "poste/self_service.h"
#include "poste/station_settings.h"
#include "poste/superuser.h"

#include <algorithm>
#include <ctime>

namespace morvane::poste {
namespace {

constexpr const char* expired_text =
    "Catalogue en ligne périmé : le serveur ne l'a pas renouvelé, rien ne peut en être installé.";

// A folder setting against the online marker is a mismatch at once, so the marker is not compared
// as if it were a relative path.
bool same_source(const SourceSetting& a, const std::string& b) {
    if (std::holds_alternative<OnlineSource>(a)) {
        return b == online_marker;
    }
    return b != online_marker && same_path(std::get<fs::path>(a), fs::path(b));
}

std::string setting_text(const SourceSetting& source) {
    return std::holds_alternative<OnlineSource>(source) ? std::string(online_marker)
                                                        : path_text(std::get<fs::path>(source));
}

} // namespace

StationRead read_station(const StationChoice& choice, const RunScope& scope) {
    const ManagedSettings managed = read_managed_settings();
    // Runs ahead of all the returns below; an absent mirror is passed as an empty string.
    set_mirror_base_url(managed.mirror.value_or(""), scope);
    // A file the administrator wrote but that cannot be used: nothing they did not choose.
    if (managed.error) {
        return {std::nullopt, exit_source_unreadable, *managed.error};
    }
    // Repeating the administrator's own source is accepted, and only a different one is a usage
    // error: with the source fixed online, the online marker passes and a folder stops here.
    if (choice.source && managed.source && !same_source(*managed.source, *choice.source)) {
        return {std::nullopt, exit_usage,
                "la source est fixée par l'administrateur (" + setting_text(*managed.source) +
                    ") : --source ne peut pas la changer."};
    }
    // Updates run by the administrator fix the folder even when no folder is named: the default
    // one then counts as fixed. With neither, this stays empty and whatever --installation names
    // passes the next test.
    const std::optional<fs::path> fixed_install = managed.install_dir ? managed.install_dir
                                                  : managed.updates_by_administrator
                                                      ? std::optional(default_install_dir())
                                                      : std::nullopt;
    if (choice.install_dir && fixed_install && !same_path(*fixed_install, *choice.install_dir)) {
        return {std::nullopt, exit_usage,
                "le dossier d'installation est fixé par l'administrateur (" +
                    path_text(*fixed_install) + ") : --installation ne peut pas le changer."};
    }
    // Comes after both conflict checks, because station_settings lets the command line override
    // the managed values without comparing them.
    const StartupSettings settings = station_settings(choice, managed, scope);

    // The superuser touches nothing before its folders are known to be its alone.
    if (scope.for_the_system()) {
        if (Status checked = check_superusers_folders(settings.install_dir); !checked) {
            return {std::nullopt, exit_source_unreadable, checked.error()};
        }
    }

    Station station;
    station.scope = scope;
    station.online = settings.online;
    station.source_dir = settings.source_dir;
    station.install_dir = settings.install_dir;
    station.managed = managed;
    station.installed = scan_installed_apps(station.install_dir, scope);
    station.pending = read_outcome_record(outcomes_record_path(scope)).pending;
    // What the station holds is told even when the source cannot be read.
    const auto unreadable = [&](std::string why) {
        // Moves the station out, so a call must be returned at once and the station not used
        // afterwards. The final false is source_read.
        return StationRead{std::move(station), exit_source_unreadable, std::move(why), false};
    };
    StationRead read;
    // A local read counts as a success: status stays exit_done and source_read stays true,
    // although apps is empty.
    if (choice.local_only) {
        read.station = std::move(station);
        return read;
    }
    if (station.online) {
        Shared<OnlineCatalogue> catalogue(OnlineCatalogue{.scope = scope});
        fetch_online_catalogue(catalogue, {});
        // Takes a copy of the fetched state, so the steps below work on a plain value outside the
        // shared object.
        const OnlineCatalogue state = catalogue.with([](const OnlineCatalogue& c) { return c; });
        if (state.error) {
            return unreadable(*state.error);
        }
        station.apps = state.entries;
        // Each app at the version this station is offered: its ring's, its pin's, its system's.
        choose_offered_versions(station.apps, station.installed, station.managed);
        read.text = state.notice.value_or("");
        // One clock reading serves all the entries, and they are judged after the version choice,
        // so expiry concerns the version actually offered.
        const std::int64_t now = std::time(nullptr);
        for (AppEntry& entry : station.apps) {
            entry.online->catalogue_expired = offer_expired(entry, now);
            // One expired app is enough to set the status of the whole read and to replace the
            // notice. The station and its list are still returned, with source_read true.
            if (entry.online->catalogue_expired) {
                read.status = exit_source_unreadable;
                read.text = expired_text;
            }
        }
    } else if (station.source_dir) {
        std::error_code error;
        // With the error_code form a lookup that fails gives false instead of throwing, so an
        // unreachable volume ends as a missing folder.
        if (!fs::is_directory(*station.source_dir, error)) {
            return unreadable("Dossier source introuvable : " + path_text(*station.source_dir));
        }
        BundleReadings readings;
        SourceListMemory memory;
        read_source_folder(*station.source_dir, readings, memory, station.apps);
    } else {
        return unreadable(
            "Aucune source : ni dossier « Morvane Tools » trouvé, ni serveur choisi.");
    }
    read.station = std::move(station);
    return read;
}

// A station read with local_only may have neither source; the text is then that of an empty path.
std::string source_text(const Station& station) {
    return station.online ? std::string(online_marker)
                          : path_text(station.source_dir.value_or(fs::path()));
}

// The pin comes back only when the offer is strictly newer: pinned at 2.1 and offered 2.3 gives
// 2.1, while an offer of 2.1 or 2.0, or no pin, gives nothing.
std::optional<std::string> pin_holding_back(const Station& station, const AppEntry& entry) {
    const auto pin = station.managed.pinned.find(entry.bundle_id);
    if (pin == station.managed.pinned.end() || !is_newer_version(entry.version, pin->second)) {
        return std::nullopt;
    }
    return pin->second;
}

bool is_excluded(const Station& station, const std::string& bundle_id) {
    const std::vector<std::string>& excluded = station.managed.excluded;
    return std::find(excluded.begin(), excluded.end(), bundle_id) != excluded.end();
}

AppState app_state(const Station& station, const AppEntry& entry) {
    const AppStatus status = app_status(entry, station.installed);
    // Must come first: the last step dereferences status.installed.
    if (!status.installed) {
        return AppState::NotInstalled;
    }
    // An offer past the administrator's pin is no update for this station.
    if (status.update_available && !pin_holding_back(station, entry)) {
        return AppState::UpdateAvailable;
    }
    return is_in_place(entry, *status.installed, station.install_dir, station.scope)
               ? AppState::UpToDate
               : AppState::InstalledElsewhere;
}

const char* state_text(AppState state) {
    switch (state) {
    case AppState::UpToDate:
        return "à jour";
    case AppState::UpdateAvailable:
        return "mise à jour disponible";
    case AppState::NotInstalled:
        return "non installée";
    case AppState::InstalledElsewhere:
        return "installée ailleurs";
    }
    return "";
}

// Scripts compare these words, so changing one breaks them; state_text can be reworded freely.
const char* state_code(AppState state) {
    switch (state) {
    case AppState::UpToDate:
        return "a_jour";
    case AppState::UpdateAvailable:
        return "mise_a_jour";
    case AppState::NotInstalled:
        return "non_installee";
    case AppState::InstalledElsewhere:
        return "ailleurs";
    }
    return "";
}

// Tries the exact identifier, then the whole name, then names containing the query, then
// everything, and stops at the first stage that finds something. The pointers lead into `apps`,
// which must outlive the match and not be resized meanwhile.
AppMatch find_app(const std::vector<AppEntry>& apps, const std::string& query) {
    for (const AppEntry& entry : apps) {
        // Identifiers are compared as typed, with case; only names go through search_key.
        if (entry.bundle_id == query) {
            return {&entry, false, {}};
        }
    }
    const std::string key = search_key(query);
    AppMatch match;
    for (const AppEntry& entry : apps) {
        if (search_key(entry.name) == key) {
            match.candidates.push_back(&entry);
        }
    }
    if (match.candidates.size() == 1) {
        return {match.candidates.front(), false, {}};
    }
    match.ambiguous = !match.candidates.empty();
    if (match.candidates.empty()) {
        // What it could have meant: the names that hold the query (several of them: it is
        // ambiguous, not unknown), or every app.
        for (const AppEntry& entry : apps) {
            // An empty key is found in any name, so such a query makes all the apps candidates.
            if (search_key(entry.name).find(key) != std::string::npos) {
                match.candidates.push_back(&entry);
            }
        }
        // A lone partial match is only a suggestion: entry stays null and ambiguous false. Two or
        // more make the query ambiguous.
        match.ambiguous = match.candidates.size() > 1;
        // Listing every app leaves ambiguous false, which marks the query as unknown.
        if (match.candidates.empty()) {
            for (const AppEntry& entry : apps) {
                match.candidates.push_back(&entry);
            }
        }
    }
    return match;
}

} // namespace morvane::poste
