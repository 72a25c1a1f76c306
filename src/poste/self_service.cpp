/*
 * Carries out the requests users leave for the administrator's agent, and records what a run's
 * actions came to. Requests are filtered against the station's apps, grouped by kind and handed to
 * the same run_actions that the direct commands use. The outcomes go back to the caller, which
 * reports them and then passes them to record_outcomes_of, whichever command produced them.
 */
#include "poste/self_service.h"

#include "app/log.h"
#include "app/paths.h"
#include "install/requests.h"

#include <algorithm>
#include <ctime>

namespace morvane::poste {
namespace {

Action action_of(RequestedAction requested) {
    switch (requested) {
    case RequestedAction::Install:
        return Action::Install;
    case RequestedAction::Update:
        return Action::Update;
    case RequestedAction::Uninstall:
        return Action::Uninstall;
    }
    return Action::Install;
}

// The same codes as "resultat_code" in the JSON report, so the record and the report name a result
// alike.
const char* result_word(ActionOutcome::Kind kind) {
    switch (kind) {
    case ActionOutcome::Kind::Done:
        return "fait";
    case ActionOutcome::Kind::Failed:
        return "echec";
    case ActionOutcome::Kind::NothingToDo:
        return "rien_a_faire";
    case ActionOutcome::Kind::Deferred:
        return "differe";
    case ActionOutcome::Kind::Planned:
        return "prevu";
    }
    return "";
}

} // namespace

// The answer depends on use_system_folders having been called first: a superuser's run writes the
// shared record, another run its own in the user's cache.
fs::path outcomes_record_path() {
    return uses_system_folders() ? request_outcomes_path() : cache_dir() / "etat.json";
}

std::vector<ActionOutcome> run_requests(Station& station, ProgressView& view,
                                        const RunOptions& options) {
    // The pointer leads into station.apps and ends up in the outcomes, so that vector must not be
    // changed while they are in use.
    const auto entry_of = [&](const std::string& bundle_id) -> const AppEntry* {
        const auto found =
            std::find_if(station.apps.begin(), station.apps.end(),
                         [&](const AppEntry& e) { return e.bundle_id == bundle_id; });
        return found == station.apps.end() ? nullptr : &*found;
    };
    // An app the administrator leaves out is none of the users' to ask for.
    const Result<TakenRequests> taken = take_requests([&](const std::string& bundle_id) {
        return entry_of(bundle_id) != nullptr && !is_excluded(station, bundle_id);
    });
    if (!taken) {
        log_line("demandes non lues : " + taken.error());
        view.say("demandes non lues : " + taken.error());
        return {};
    }
    for (const std::string& refused : taken->refused) {
        log_line(refused);
        view.say(refused);
    }
    std::vector<ActionOutcome> outcomes;
    // The kinds run in this fixed order, whatever the order of the requests: an uninstall of A
    // followed by an install of B runs B first. Each kind makes at most one run_actions call.
    for (const RequestedAction requested :
         {RequestedAction::Install, RequestedAction::Update, RequestedAction::Uninstall}) {
        std::vector<const AppEntry*> apps;
        for (const AppRequest& request : taken->requests) {
            if (request.action != requested) {
                continue;
            }
            // Used below without a null check: this relies on take_requests keeping only the
            // bundle ids that the filter above accepted.
            const AppEntry* entry = entry_of(request.bundle_id);
            log_line("demande : " + std::string(action_word(requested)) + " " + entry->name);
            // An install asked for an app already there is nothing to do: it is not a reinstall.
            if (requested == RequestedAction::Install &&
                station.installed.contains(entry->bundle_id)) {
                outcomes.push_back(
                    {entry, Action::Install, ActionOutcome::Kind::NothingToDo, "déjà installée."});
                continue;
            }
            apps.push_back(entry);
        }
        if (!apps.empty()) {
            std::vector<ActionOutcome> done =
                run_actions(station, action_of(requested), apps, view, options);
            outcomes.insert(outcomes.end(), done.begin(), done.end());
        }
    }
    return outcomes;
}

void record_outcomes_of(const std::vector<ActionOutcome>& outcomes) {
    // A run without outcomes leaves the previous record as it was.
    if (outcomes.empty()) {
        return;
    }
    RequestOutcomes record;
    const std::int64_t now = std::time(nullptr);
    for (const ActionOutcome& outcome : outcomes) {
        // One entry per bundle id: when an app was updated and then uninstalled in the same run,
        // the uninstall replaces the update.
        record[outcome.entry->bundle_id] = {action_word(outcome.action), result_word(outcome.kind),
                                            outcome.text, now};
    }
    // A failed write is logged and goes no further, so it does not alter the exit status of
    // actions already done.
    if (Status recorded = record_outcomes(outcomes_record_path(), record); !recorded) {
        log_line("état des actions non écrit : " + recorded.error());
    }
}

} // namespace morvane::poste
