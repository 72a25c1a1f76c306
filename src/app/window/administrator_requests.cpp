#include "app/window/administrator_requests.h"

#include "install/tool_runner.h"
#include "install/tools.h"

#include <algorithm>
#include <unistd.h>

namespace morvane {
namespace {

// The agent's answer to this user's request: the one that carries its identity and this user's
// id; from an agent that keeps no answers per request, the app's last outcome since the request.
std::optional<RequestOutcome> answer_to(const OutcomeRecord& record, const std::string& bundle_id,
                                        const App::AskedOfAdministrator& asked) {
    if (record.answers_requests) {
        const auto answer = record.requests.find(asked.request_id);
        if (answer == record.requests.end() || answer->second.uid != ::getuid() ||
            answer->second.bundle_id != bundle_id) {
            return std::nullopt;
        }
        return answer->second.outcome;
    }
    const auto outcome = record.apps.find(bundle_id);
    if (outcome == record.apps.end() || outcome->second.when < asked.asked_at) {
        return std::nullopt;
    }
    return outcome->second;
}

} // namespace

bool apps_are_administrators(const App& app) {
    return app.managed.updates_by_administrator;
}

void ask_administrator(App& app, const AppEntry& entry, RequestedAction action, std::int64_t now) {
    if (!apps_are_administrators(app) || app.asked.contains(entry.bundle_id)) {
        return;
    }
    const Result<std::string> left = write_request({entry.bundle_id, action});
    if (!left) {
        app.status =
            StatusLine{false, entry.name + " : demande impossible (" + left.error() + ")."};
        return;
    }
    app.asked[entry.bundle_id] = {action, *left, now};
    app.answers.erase(entry.bundle_id);
}

void collect_answers(App& app) {
    if (!apps_are_administrators(app)) {
        return; // no agent: its record is not read
    }
    const OutcomeRecord record = read_agent_record();
    app.agent_pending = record.pending;
    for (auto it = app.asked.begin(); it != app.asked.end();) {
        const std::optional<RequestOutcome> outcome = answer_to(record, it->first, it->second);
        if (!outcome) {
            ++it;
            continue;
        }
        if (outcome->result == RequestResult::Done ||
            outcome->result == RequestResult::NothingToDo) {
            const auto entry =
                std::find_if(app.apps.begin(), app.apps.end(),
                             [&](const AppEntry& e) { return e.bundle_id == it->first; });
            const std::string name = entry == app.apps.end() ? it->first : entry->name;
            app.status = StatusLine{true, name + " : " + outcome->text};
        }
        app.answers[it->first] = *outcome;
        it = app.asked.erase(it);
    }
}

void close_now_for_deadline(App& app, const std::string& bundle_id, std::int64_t notice_ends) {
    app.notices_answered[bundle_id] = notice_ends;
    start_tool(tools::ask_app_to_quit(bundle_id));
    // Asked of the agent once the look for open apps no longer sees it run.
    app.update_when_closed.insert(bundle_id);
}

void later_for_deadline(App& app, const std::string& bundle_id, std::int64_t notice_ends) {
    app.notices_answered[bundle_id] = notice_ends;
}

} // namespace morvane
