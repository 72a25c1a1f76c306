/*
 * Passes a user's requests to the administrator's agent and pairs the recorded outcomes with them
 * by bundle identifier. `asked` holds what still waits and `answers` what came back: asking moves
 * an app into the first, an accepted outcome moves it into the second.
 */
#include "app/window/administrator_requests.h"

#include <algorithm>

namespace morvane {

bool apps_are_administrators(const App& app) {
    return app.managed.updates_by_administrator;
}

void ask_administrator(App& app, const AppEntry& entry, RequestedAction action, std::int64_t now) {
    if (!apps_are_administrators(app) || app.asked.contains(entry.bundle_id)) {
        return;
    }
    // Written before it is noted: a request that fails leaves `asked` untouched, so the user can
    // ask again.
    if (Status left = write_request({entry.bundle_id, action}); !left) {
        app.status =
            StatusLine{false, entry.name + " : demande impossible (" + left.error() + ")."};
        return;
    }
    app.asked[entry.bundle_id] = {action, now};
    app.answers.erase(entry.bundle_id);
}

void collect_answers(App& app) {
    if (app.asked.empty()) {
        return; // nothing asked: the agent's record is not read
    }
    const RequestOutcomes outcomes = read_outcomes();
    for (auto it = app.asked.begin(); it != app.asked.end();) {
        const auto answer = outcomes.find(it->first);
        // An earlier outcome belongs to an older request: asked at 100, one dated 99 is passed
        // over, one dated 100 is taken.
        if (answer == outcomes.end() || answer->second.when < it->second.asked_at) {
            ++it;
            continue;
        }
        const RequestOutcome& outcome = answer->second;
        if (outcome.result == "fait" || outcome.result == "rien_a_faire") {
            const auto entry =
                std::find_if(app.apps.begin(), app.apps.end(),
                             [&](const AppEntry& e) { return e.bundle_id == it->first; });
            const std::string name = entry == app.apps.end() ? it->first : entry->name;
            app.status = StatusLine{true, name + " : " + outcome.text};
        }
        // Stored before the erase, which invalidates `it` and the key read through it.
        app.answers[it->first] = outcome;
        it = app.asked.erase(it);
    }
}

} // namespace morvane
