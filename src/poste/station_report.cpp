#include "poste/station_report.h"

#include "app/launcher_version.h"
#include "app/log.h"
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

std::string report_of(const Station& station) {
    const std::int64_t now = std::time(nullptr);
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
            app["differee"] = deferred.has_value() && status.update_available;
            if (!entry->offer_note.empty()) {
                app["note_offre"] = entry->offer_note;
            }
            app["retiree"] = entry->online && entry->online->offers.is_withdrawn(installed.version);
        }
        if (const auto pin = station.managed.pinned.find(bundle_id);
            pin != station.managed.pinned.end()) {
            app["epinglee"] = pin->second;
        }
        if (const auto pending = station.pending.find(bundle_id);
            pending != station.pending.end()) {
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
        {"utilisateur", user_name(::geteuid())},
        {"source", source_text(station)},
        {"installation", path_text(station.install_dir)},
        {"apps", std::move(apps)}};
    return report.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

std::string station_identity_name() {
    // Names from the system are plain already; anything else falls back to the host's.
    const std::optional<std::string> identity = platform::station_identity();
    const bool plain = identity && !identity->empty() &&
                       std::all_of(identity->begin(), identity->end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-';
                       });
    return plain ? *identity : station_name();
}

std::string station_name() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string name;
    for (const char c : std::string(host)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    return name.empty() || name.front() == '.' ? "poste" + name : name;
}

Status write_station_report(const Station& station, const fs::path& folder) {
    // A folder other users may write in: it is reached without a link anyone but the superuser
    // could have placed, the file is made under a name of its own, never through a link, then
    // put in place of the old one by a rename inside the folder held open.
    const Result<Descriptor> opened = open_folder_without_strangers_links(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    // Named after what tells this Mac from the others: imaged Macs often share a host name.
    const std::string name = station_identity_name() + ".json";
    std::random_device random;
    const std::string temporary = "." + name + "-" + std::to_string(random());
    Descriptor fd(::openat(opened->get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    const int written = write_all(fd.get(), report_of(station));
    const bool kept = written == 0 && ::fchmod(fd.get(), 0644) == 0 && ::fsync(fd.get()) == 0;
    const int error = written != 0 ? written : errno;
    if (!kept || ::renameat(opened->get(), temporary.c_str(), opened->get(), name.c_str()) != 0) {
        const int failure = kept ? errno : error;
        ::unlinkat(opened->get(), temporary.c_str(), 0);
        return Fail{system_error_text(failure)};
    }
    return success();
}

// The administrator's record of the station, after every run that may have changed it.
void leave_station_report(const Station& station) {
    if (!station.managed.report_dir) {
        return;
    }
    if (Status written = write_station_report(station, *station.managed.report_dir); !written) {
        log_line("rapport non écrit dans " + path_text(*station.managed.report_dir) + " : " +
                 written.error());
        std::fprintf(stderr, "Attention : rapport non écrit dans %s : %s\n",
                     printable_text(path_text(*station.managed.report_dir)).c_str(),
                     printable_text(written.error()).c_str());
    }
}

} // namespace morvane::poste
