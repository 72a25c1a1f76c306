/*
 * Turns a station's state and a command's outcomes into output, as one JSON document or as lines
 * of French text. In JSON mode app_json builds an object per app, document wraps these with facts
 * about the station, and print_json writes the whole. Text goes through printable_text first, the
 * listing to standard output and the nothing-to-do line to standard error. The methods keep
 * nothing between calls: what the run already said is learned from each outcome's said flag and
 * from said_other. Outcomes point to their app's entry, so the entries must still exist when
 * outcomes are printed.
 */
#include "poste/report.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/installed.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace morvane::poste {
namespace {

using nlohmann::ordered_json;

// The result as today's key says it, and as its machine code.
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
    case ActionOutcome::Kind::Planned:
        return "prévu";
    }
    // Reached only by a value outside the cases above; with no default label, a compiler can warn
    // when a new kind is left out.
    return "";
}

void print_json(const ordered_json& document) {
    std::printf("%s\n",
                document.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

// One app's object. The seven keys set at the start are present for each app, null where nothing
// is known; epinglee, note_offre, differee, offre_impossible and action appear only when they
// apply, so a reader must test for them.
ordered_json app_json(const Station& station, const AppEntry& entry,
                      const std::vector<ActionOutcome>& outcomes) {
    const AppStatus status = app_status(entry, station.installed);
    const AppState state = app_state(station, entry);
    // ordered_json keeps insertion order, so the null placeholders fix where version_installee and
    // emplacement stand; filling them in below replaces the value without moving the key.
    ordered_json app{{"nom", entry.name},
                     {"bundle", entry.bundle_id},
                     {"etat", state_text(state)},
                     {"version_installee", nullptr},
                     {"emplacement", nullptr},
                     {"version_offerte", entry.version},
                     {"etat_code", state_code(state)}};
    if (status.installed) {
        app["version_installee"] = status.installed->version;
        app["emplacement"] = path_text(status.installed->path);
    }
    // A pin that holds the app back comes first; failing that, a pin set for this bundle is still
    // reported, even though it holds nothing back now.
    if (const std::optional<std::string> pin = pin_holding_back(station, entry)) {
        app["epinglee"] = *pin;
    } else if (const auto pinned = station.managed.pinned.find(entry.bundle_id);
               pinned != station.managed.pinned.end()) {
        app["epinglee"] = pinned->second;
    }
    // What a fleet's scripts look for: what this station waits for, and why its offer is what it
    // is.
    app["mise_a_jour_en_attente"] = status.update_available;
    // Going back counts only while that offer is waiting: with goes_back set but no update
    // available, this is false.
    app["retour_arriere"] = status.update_available && entry.goes_back;
    // The withdrawn test is on the installed version, not the offered one. An app that is not
    // installed, or has no online part, gives false before either is dereferenced.
    app["retiree"] = status.installed && entry.online &&
                     entry.online->offers.is_withdrawn(status.installed->version);
    if (!entry.offer_note.empty()) {
        app["note_offre"] = entry.offer_note;
    }
    if (const auto pending = station.pending.find(entry.bundle_id);
        pending != station.pending.end()) {
        // Put off while the app was open: since when, by when, and whether it is ready.
        app["differee"] = pending_item_json(pending->second);
    }
    if (entry.offer_failure) {
        app["offre_impossible"] = *entry.offer_failure;
    }
    // Matched by bundle id. Should an app have two outcomes, the later one replaces the earlier
    // under the same key.
    for (const ActionOutcome& outcome : outcomes) {
        if (outcome.entry->bundle_id == entry.bundle_id) {
            app["action"] = {{"resultat", outcome_name(outcome.kind)},
                             {"texte", outcome.text},
                             {"resultat_code", result_word(outcome.kind)}};
        }
    }
    return app;
}

// An installed app, as known without the source.
ordered_json installed_json(const std::string& bundle_id, const InstalledApp& installed) {
    // Same seven keys in the same order as app_json, so a script can read either form. The name is
    // the file name without its extension: Foo.app gives Foo.
    return {{"nom", path_text(installed.path.stem())},
            {"bundle", bundle_id},
            {"etat", nullptr},
            {"version_installee", installed.version},
            {"emplacement", path_text(installed.path)},
            {"version_offerte", nullptr},
            {"etat_code", nullptr}};
}

ordered_json document(const Station& station, ordered_json apps) {
    // The ring is wrapped in ordered_json so that both branches of the choice share a type; a
    // station without a ring gets null, and the key stays.
    return {{"source", source_text(station)},
            {"installation", path_text(station.install_dir)},
            {"anneau", station.managed.ring ? ordered_json(*station.managed.ring) : nullptr},
            {"apps", std::move(apps)}};
}

} // namespace

void Report::print_listing(const Station& station,
                           const std::optional<std::string>& source_error) const {
    if (json_) {
        ordered_json apps = ordered_json::array();
        // Without a readable source the list is made from what is installed, so apps that are
        // merely offered are absent and erreur_source tells the reader why.
        if (source_error) {
            for (const auto& [bundle_id, installed] : station.installed) {
                apps.push_back(installed_json(bundle_id, installed));
            }
        } else {
            for (const AppEntry& entry : station.apps) {
                // No outcomes are passed, so a listing has no action key.
                apps.push_back(app_json(station, entry, {}));
            }
        }
        ordered_json listing = document(station, std::move(apps));
        if (source_error) {
            listing["erreur_source"] = *source_error;
        }
        print_json(listing);
        return;
    }
    if (source_error) {
        for (const auto& [bundle_id, installed] : station.installed) {
            const std::string line = path_text(installed.path.stem()) + " (" + bundle_id +
                                     ") : installée " + installed.version + " dans " +
                                     path_text(installed.path) + " ; version proposée inconnue";
            std::printf("%s\n", printable_text(line).c_str());
        }
        std::fflush(stdout);
        return;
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
        // A pin hides the offer note, as one reason is enough on a line. A pin that holds nothing
        // back is not shown here, while the JSON form does give it.
        if (const std::optional<std::string> pin = pin_holding_back(station, entry)) {
            line += " ; épinglée à " + *pin;
        } else if (!entry.offer_note.empty()) {
            line += " ; " + entry.offer_note;
        }
        if (entry.offer_failure) {
            line += " ; " + *entry.offer_failure;
        }
        std::printf("%s\n", printable_text(line).c_str());
    }
    std::fflush(stdout);
}

void Report::print_outcomes(const Station& station, const std::vector<ActionOutcome>& outcomes,
                            bool said_other) const {
    // Comes before the quiet test, so a quiet run still gets its document. It covers all the
    // station's apps, not just those acted on; an app without an outcome has no action key.
    if (json_) {
        ordered_json apps = ordered_json::array();
        for (const AppEntry& entry : station.apps) {
            apps.push_back(app_json(station, entry, outcomes));
        }
        print_json(document(station, std::move(apps)));
        return;
    }
    if (quiet_ || said_other || std::any_of(outcomes.begin(), outcomes.end(), acted)) {
        return; // each outcome was said as it came
    }
    // Nothing to do: one line, the app's own when there was one not said already.
    std::vector<const ActionOutcome*> unsaid;
    for (const ActionOutcome& outcome : outcomes) {
        if (!outcome.said) {
            unsaid.push_back(&outcome);
        }
    }
    // The app's own text is used only for a single outcome not yet said. No outcomes, one already
    // said, or two of which one is unsaid all end with the general sentence.
    const std::string line = unsaid.size() == 1 && outcomes.size() == 1
                                 ? unsaid.front()->entry->name + " : " + unsaid.front()->text
                                 : std::string("Rien à faire.");
    std::fprintf(stderr, "%s\n", printable_text(line).c_str());
}

void Report::print_failure(const std::string& text) const {
    // Prints nothing without --json, so the caller has to tell the failure by other means in that
    // case.
    if (json_) {
        print_json({{"erreur", text}});
    }
}

} // namespace morvane::poste
