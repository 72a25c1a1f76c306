/*
 * Carries out the requests users left for a station's apps and records what came of them.
 * run_requests takes the requests, refuses those for unknown or excluded apps, and keeps the first
 * one for each remaining app. These go to run_actions grouped by action, and its outcomes then
 * serve to answer both the first requests and the later ones for the same app. record_outcomes_of
 * writes outcomes and answers to the path chosen by outcomes_record_path. Outcomes hold pointers
 * to the station's entries, so the station must outlive them.
 */
#include "poste/self_service.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/text.h"
#include "base/users.h"

#include <algorithm>
#include <ctime>
#include <map>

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

// What a request asks for, as a sentence names it.
const char* asked_noun(RequestedAction requested) {
    switch (requested) {
    case RequestedAction::Install:
        return "une installation";
    case RequestedAction::Update:
        return "une mise à jour";
    case RequestedAction::Uninstall:
        return "une désinstallation";
    }
    return "";
}

// Starts with a space, as it is appended directly to a word in the log lines.
std::string from(const TakenRequest& request) {
    return " (de " + user_name(request.uid) + ")";
}

} // namespace

fs::path outcomes_record_path(const RunScope& scope) {
    // The record for the whole system has its own path; another scope keeps etat.json in its own
    // cache directory.
    return scope.for_the_system() ? request_outcomes_path() : cache_dir(scope) / "etat.json";
}

RequestsRun run_requests(Station& station, ProgressView& view, const RunOptions& options) {
    // Gives a pointer to the station's own entry, or null for an unknown bundle id. That pointer
    // ends up in the outcomes, so the entries must not move while these are in use.
    const auto entry_of = [&](const std::string& bundle_id) -> const AppEntry* {
        const auto found =
            std::find_if(station.apps.begin(), station.apps.end(),
                         [&](const AppEntry& e) { return e.bundle_id == bundle_id; });
        return found == station.apps.end() ? nullptr : &*found;
    };
    RequestsRun run;
    const Result<TakenRequests> taken = take_requests();
    // Returns an empty run, for which record_outcomes_of writes nothing: an earlier record stays
    // as it was.
    if (!taken) {
        log_line("demandes non lues : " + taken.error());
        view.say("demandes non lues : " + taken.error());
        return run;
    }
    const auto say = [&](const std::string& line) {
        log_line(line);
        view.say(line);
    };
    for (const std::string& refused : taken->refused) {
        say(refused);
    }
    // Read once, before any action starts: all answers of a run bear this same time, however long
    // the actions take.
    const std::int64_t now = std::time(nullptr);
    const auto answer = [&](const TakenRequest& request, RequestResult result,
                            const std::string& text) {
        // Answers are filed by request id, so a request without one is still carried out but gets
        // no answer.
        if (!request.id.empty()) {
            run.answers[request.id] = {
                request.request.bundle_id,
                request.uid,
                {std::string(action_word(request.request.action)), result, text, now}};
        }
    };
    // The first request of each app is done; the others are answered from it.
    std::map<std::string, const TakenRequest*> first_of_app;
    // Both collections point into taken, which is const and lives until the function returns.
    std::vector<const TakenRequest*> later;
    for (const TakenRequest& request : taken->requests) {
        const std::string& bundle_id = request.request.bundle_id;
        const AppEntry* entry = entry_of(bundle_id);
        // Depends on the bundle id alone, so all requests for a refused app are refused alike.
        // Existence is tested before exclusion, and the id is made printable because it comes from
        // the request.
        const std::string why = !entry ? "app inconnue « " + printable_text(bundle_id) + " »"
                                : is_excluded(station, bundle_id) ? "exclue par l'administrateur"
                                                                  : "";
        // A refused app enters neither first_of_app nor later, which is why the code below can use
        // entry_of's result without a null test.
        if (!why.empty()) {
            say("demande refusée" + from(request) + " : " + why);
            answer(request, RequestResult::Failed, why + ".");
        } else if (first_of_app.contains(bundle_id)) {
            later.push_back(&request);
        } else {
            first_of_app[bundle_id] = &request;
        }
    }
    // One pass per action, so run_actions is called at most three times. With A to uninstall, then
    // B and C to install, the first call gets B and C and the last gets A. An app has one first
    // request, so it is in one call at most.
    for (const RequestedAction requested :
         {RequestedAction::Install, RequestedAction::Update, RequestedAction::Uninstall}) {
        std::vector<const AppEntry*> apps;
        for (const TakenRequest& request : taken->requests) {
            const auto first = first_of_app.find(request.request.bundle_id);
            // Compares addresses: among several requests for an app, only the very one kept as
            // first passes. Refused apps are not in the map and are skipped too.
            if (first == first_of_app.end() || first->second != &request ||
                request.request.action != requested) {
                continue;
            }
            const AppEntry* entry = entry_of(request.request.bundle_id);
            log_line("demande" + from(request) + " : " + std::string(action_word(requested)) + " " +
                     entry->name);
            // An install asked for an app already there is nothing to do: it is not a reinstall.
            if (requested == RequestedAction::Install &&
                station.installed.contains(entry->bundle_id)) {
                // Recorded here without going through run_actions, so that the request still finds
                // an outcome to be answered from.
                run.outcomes.push_back(
                    {entry, Action::Install, ActionOutcome::Kind::NothingToDo, "déjà installée."});
                continue;
            }
            apps.push_back(entry);
        }
        if (!apps.empty()) {
            std::vector<ActionOutcome> done =
                run_actions(station, action_of(requested), apps, view, options);
            run.outcomes.insert(run.outcomes.end(), done.begin(), done.end());
        }
    }
    // Null when run_actions reported nothing for the app; its requests then get no answer from an
    // outcome.
    const auto outcome_of = [&](const std::string& bundle_id) -> const ActionOutcome* {
        const auto found = std::find_if(
            run.outcomes.begin(), run.outcomes.end(),
            [&](const ActionOutcome& outcome) { return outcome.entry->bundle_id == bundle_id; });
        return found == run.outcomes.end() ? nullptr : &*found;
    };
    for (const auto& [bundle_id, request] : first_of_app) {
        if (const ActionOutcome* outcome = outcome_of(bundle_id)) {
            answer(*request, outcome->kind, outcome->text);
        }
    }
    // Asked again by someone, or by the same user again, before the agent came to it: what the
    // first one came to, when it asked the same.
    for (const TakenRequest* request : later) {
        // at() cannot throw: a request goes to later only when its app is already in first_of_app.
        const TakenRequest& first = *first_of_app.at(request->request.bundle_id);
        const ActionOutcome* outcome = outcome_of(request->request.bundle_id);
        log_line("demande" + from(*request) + " : " +
                 std::string(action_word(request->request.action)) + " " +
                 entry_of(request->request.bundle_id)->name + " : déjà demandée" + from(first));
        // A different action was not carried out, so it fails even if the first one succeeded. An
        // update asked after an uninstall is told « déjà demandée pour une désinstallation » and
        // to ask again afterwards.
        if (first.request.action != request->request.action) {
            answer(*request, RequestResult::Failed,
                   std::string("déjà demandée pour ") + asked_noun(first.request.action) +
                       " : redemander une fois celle-ci faite.");
        } else if (outcome) {
            // The same action shares the first one's result: an install found already there gives
            // NothingToDo and « déjà demandée — déjà installée. ».
            answer(*request, outcome->kind, "déjà demandée — " + outcome->text);
        }
    }
    return run;
}

void record_outcomes_of(const std::vector<ActionOutcome>& outcomes, const RequestAnswers& answers,
                        const RunScope& scope) {
    // With nothing to add, the record is not touched at all.
    if (outcomes.empty() && answers.empty()) {
        return;
    }
    RequestOutcomes record;
    const std::int64_t now = std::time(nullptr);
    for (const ActionOutcome& outcome : outcomes) {
        // Filed by bundle id, so of two outcomes for an app the later one is kept. The time is
        // that of recording, after the actions, unlike the time in the answers.
        record[outcome.entry->bundle_id] = {action_word(outcome.action), outcome.kind, outcome.text,
                                            now};
    }
    // A failed write is logged and goes no further: the actions are already done, and the caller
    // gets no status.
    if (Status recorded = record_outcomes(outcomes_record_path(scope), record, answers);
        !recorded) {
        log_line("état des actions non écrit : " + recorded.error());
    }
}

} // namespace morvane::poste
