/*
 * Turns a station snapshot into one JSON text and delivers it, either by writing it into a folder
 * or by handing it to the privileged agent. Building goes through the installed apps and joins to
 * each, by bundle identifier, its last outcome, the source's entry, its pin and its pending
 * update. Both routes carry the same text and end in one Status, so a failure is handled in a
 * single place.
 */
#include "poste/station_report.h"

#include "app/agent_link.h"
#include "app/launcher_version.h"
#include "app/log.h"
#include "app/station_report_file.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/local_time.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "base/text.h"
#include "base/users.h"
#include "catalogue/installed.h"
#include "install/requests.h"
#include "platform/platform.h"
#include "poste/self_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

namespace morvane::poste {
namespace {

using nlohmann::ordered_json;

// Some keys depend on what is known: the offer's keys appear only when the source lists the app,
// and the pin's only when there is one. Apps that the source offers but the station lacks do not
// appear.
std::string report_of(const Station& station) {
    const std::int64_t now = std::time(nullptr);
    // Read from the record again rather than taken from the station, so that outcomes recorded
    // since the station was read are included.
    const RequestOutcomes last = read_outcome_record(outcomes_record_path(station.scope)).apps;
    ordered_json apps = ordered_json::array();
    for (const auto& [bundle_id, installed] : station.installed) {
        ordered_json app{{"bundle", bundle_id},
                         {"nom", path_text(installed.path.stem())},
                         {"version_installee", installed.version},
                         {"emplacement", path_text(installed.path)},
                         {"derniere_action", nullptr}};
        std::optional<std::string> deferred;
        if (const auto outcome = last.find(bundle_id); outcome != last.end()) {
            app["derniere_action"] = outcome_json(outcome->second);
            if (outcome->second.result == RequestResult::Deferred) {
                deferred = outcome->second.text;
            }
        }
        // Which Macs are behind, and why: what each is offered, waits for, holds back.
        const auto entry =
            std::find_if(station.apps.begin(), station.apps.end(),
                         [&](const AppEntry& e) { return e.bundle_id == bundle_id; });
        if (entry != station.apps.end()) {
            const AppStatus status = app_status(*entry, station.installed);
            app["version_offerte"] = entry->version;
            app["mise_a_jour_en_attente"] = status.update_available;
            // A recorded deferral counts only while an update is still available; once the app has
            // caught up, this is false.
            app["differee"] = deferred.has_value() && status.update_available;
            if (!entry->offer_note.empty()) {
                app["note_offre"] = entry->offer_note;
            }
            // Asks about the installed version, not the offered one. An entry without an online
            // part gives false.
            app["retiree"] = entry->online && entry->online->offers.is_withdrawn(installed.version);
        }
        if (const auto pin = station.managed.pinned.find(bundle_id);
            pin != station.managed.pinned.end()) {
            app["epinglee"] = pin->second;
        }
        if (const auto pending = station.pending.find(bundle_id);
            pending != station.pending.end()) {
            // Replaces the boolean set above with the pending record, and does so even when the
            // source no longer lists the app. Readers of the report can thus find this key absent,
            // a boolean or the record's own JSON.
            app["differee"] = ordered_json(pending_item_json(pending->second));
        }
        apps.push_back(std::move(app));
    }
    const ordered_json report{
        {"poste", station_name()},
        {"identifiant", station_identity_name()},
        {"anneau", station.managed.ring ? ordered_json(*station.managed.ring) : nullptr},
        {"quand", iso_local_time(now)},
        {"epoque", now},
        {"version_launcher", std::string(launcher_version)},
        // The superuser's run, whichever of its processes writes the report.
        {"utilisateur", user_name(station.scope.for_the_system() ? 0 : ::geteuid())},
        {"source", source_text(station)},
        {"installation", path_text(station.install_dir)},
        {"apps", std::move(apps)}};
    // Bytes that are not valid UTF-8, as a file name can hold, become replacement characters; the
    // library's default handler would throw and lose the whole report.
    return report.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

Status write_station_report(const Station& station, const fs::path& folder) {
    return write_report_file(folder, report_of(station));
}

// The administrator's record of the station, after every run that may have changed it.
void leave_station_report(const Station& station) {
    // No report folder in the managed settings means that no report is wanted, which is not a
    // failure.
    if (!station.managed.report_dir) {
        return;
    }
    // The superuser's worker hands the report to the privileged part, which writes it in the
    // folder its own reading of gere.json names.
    const Status written = station.scope.by_worker
                               ? ask_agent_done(AgentRequest::StationReport, report_of(station))
                               : write_station_report(station, *station.managed.report_dir);
    if (!written) {
        log_line("rapport non écrit dans " + path_text(*station.managed.report_dir) + " : " +
                 written.error());
        // Also said on the error stream, for whoever runs the tool; both texts pass through
        // printable_text before they reach the terminal.
        std::fprintf(stderr, "Attention : rapport non écrit dans %s : %s\n",
                     printable_text(path_text(*station.managed.report_dir)).c_str(),
                     printable_text(written.error()).c_str());
    }
}

} // namespace morvane::poste
