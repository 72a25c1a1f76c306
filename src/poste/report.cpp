#include "poste/report.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/installed.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace morvane::poste {
namespace {

using nlohmann::ordered_json;

const char* outcome_name(ActionOutcome::Kind kind) {
    switch (kind) {
    case ActionOutcome::Kind::Done:
        return "fait";
    case ActionOutcome::Kind::Failed:
        return "echec";
    case ActionOutcome::Kind::NothingToDo:
        return "rien a faire";
    case ActionOutcome::Kind::Deferred:
        return "differe";
    }
    return "";
}

void print_json(const ordered_json& document) {
    std::printf("%s\n",
                document.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

} // namespace

void Report::print(const Station& station, const std::vector<ActionOutcome>& outcomes) const {
    if (!json_) {
        if (!outcomes.empty()) {
            return; // each outcome was written as it came
        }
        for (const AppEntry& entry : station.apps) {
            const AppStatus status = app_status(entry, station.installed);
            std::string line = entry.name + " (" + entry.bundle_id +
                               ") : " + state_text(app_state(station, entry)) + " ; proposée " +
                               entry.version;
            if (status.installed) {
                line += " ; installée " + status.installed->version + " dans " +
                        path_text(status.installed->path);
            }
            std::printf("%s\n", printable_text(line).c_str());
        }
        std::fflush(stdout);
        return;
    }
    ordered_json apps = ordered_json::array();
    for (const AppEntry& entry : station.apps) {
        const AppStatus status = app_status(entry, station.installed);
        ordered_json app{{"nom", entry.name},
                         {"bundle", entry.bundle_id},
                         {"etat", state_text(app_state(station, entry))},
                         {"version_installee", nullptr},
                         {"emplacement", nullptr},
                         {"version_offerte", entry.version}};
        if (status.installed) {
            app["version_installee"] = status.installed->version;
            app["emplacement"] = path_text(status.installed->path);
        }
        for (const ActionOutcome& outcome : outcomes) {
            if (outcome.entry->bundle_id == entry.bundle_id) {
                app["action"] = {{"resultat", outcome_name(outcome.kind)}, {"texte", outcome.text}};
            }
        }
        apps.push_back(std::move(app));
    }
    print_json({{"source", source_text(station)},
                {"installation", path_text(station.install_dir)},
                {"apps", std::move(apps)}});
}

void Report::print_failure(const std::string& text) const {
    if (json_) {
        print_json({{"erreur", text}});
    }
}

} // namespace morvane::poste
