/*
 * Keeps the record of deferred updates and derives from it when an open app is asked to quit and
 * what its users are told. record_for_worker passes the worker's record through kept_deferrals,
 * which checks it against the stored one and the facts gathered by facts_of, and writes the
 * result. update_rule_for and notice_for_worker read that file again at each call, so the file is
 * what links one request to the next.
 */
#include "garde/deferrals.h"

#include "app/log.h"
#include "catalogue/installed.h"
#include "install/deadline_notice.h"
#include "install/fetched_ahead.h"
#include "install/requests.h"
#include "install/running_apps.h"
#include "platform/platform.h"

#include <ctime>

namespace morvane {
namespace {

// An empty list means that nobody has a program running from inside the bundle.
std::vector<unsigned> users_of(const InstalledApp& app) {
    return users_running_inside(app.path, platform::running_programs(), RunScope::system());
}

// Gathers what kept_deferrals needs to ask, so that function touches neither disk nor processes by
// itself. The first function holds run by reference, so the facts must not outlive it.
DeferralFacts facts_of(const FrontRun& run) {
    return {.waits = [&run](const std::string& bundle_id,
                            const std::string& version) -> std::optional<std::string> {
                // The version offered by the verified catalogue, or held by the source folder.
                std::optional<std::string> name;
                // A verified catalogue settles the matter alone: the source folder is looked at
                // only when the run has none.
                if (run.catalogue) {
                    for (const AppEntry& listed : run.catalogue->entries) {
                        if (listed.bundle_id == bundle_id && listed.online &&
                            listed.online->offers.find(version)) {
                            name = listed.name;
                        }
                    }
                } else if (const std::optional<AppEntry> held = source_folder_entry(bundle_id, run);
                           held && held->version == version) {
                    name = held->name;
                }
                const std::optional<InstalledApp> app =
                    name ? installed_app(bundle_id, run) : std::nullopt;
                // An app that is not installed, or that nobody has open, has nothing to wait for,
                // so the version is not confirmed as deferred.
                if (!app || users_of(*app).empty()) {
                    return std::nullopt;
                }
                return name;
            },
            .fetched =
                [](const std::string& bundle_id, const PendingUpdate& update) {
                    return fetched_ahead_copy(bundle_id, update.name, update.version,
                                              RunScope::system())
                        .has_value();
                },
            .overdue = run.overdue};
}

} // namespace

// Rebuilds the list from the apps in given; one that is only in kept drops out. From given come
// just the identifier and the version, the rest from kept or the facts. With 2.0 kept since 1000
// and 2.1 given and confirmed, the result is 2.1, still since 1000.
PendingUpdates kept_deferrals(const PendingUpdates& kept, const PendingUpdates& given,
                              const DeferralFacts& facts, const DeadlineRules& rules,
                              std::int64_t now) {
    PendingUpdates result;
    for (const auto& [bundle_id, update] : given) {
        const auto before = kept.find(bundle_id);
        PendingUpdate next;
        // Same version: the stored entry is taken, so dates the worker sends for it have no
        // effect.
        if (before != kept.end() && before->second.version == update.version) {
            next = before->second;
        } else if (const std::optional<std::string> name = facts.waits(bundle_id, update.version)) {
            // A newer version waits where an older one did: since the first deferral still.
            next = before != kept.end() ? before->second : PendingUpdate{.since = now};
            next.name = *name;
            next.version = update.version;
        } else if (before != kept.end()) {
            next = before->second; // a version this part cannot vouch for changes nothing
        } else {
            // Neither stored before nor confirmed now: left out of the result.
            continue;
        }
        // Worked out again each time, so changed rules also apply to deferrals already recorded.
        next.deadline = deadline_of(next.since, rules);
        // With a deadline of 2000, a notice end is cleared at 1999 and kept from 2000 on.
        if (!next.deadline || now < *next.deadline) {
            next.notice_ends.reset(); // a deadline moved later by the administrator
        }
        if (facts.overdue.contains(bundle_id)) {
            // Told again after a new notice.
            next.overdue = true;
            next.notice_ends.reset();
        }
        // Asked last, because the lookup uses the name and version settled above.
        next.fetched = facts.fetched(bundle_id, next);
        result[bundle_id] = std::move(next);
    }
    return result;
}

OpenAppRule update_rule_for(const std::string& bundle_id, const FrontRun& run) {
    if (!run.deferred_run) {
        return run.open_apps;
    }
    const PendingUpdates pending = read_outcome_record(request_outcomes_path()).pending;
    const auto found = pending.find(bundle_id);
    // Passes true for the app being open, where notice_for_worker looks: the rule matters only if
    // it is. An app with no recorded deferral gets Defer.
    const bool quit =
        found != pending.end() &&
        decide_deferred(found->second, run.deadlines, true, std::time(nullptr)).step ==
            DeferredStep::Quit;
    return quit ? OpenAppRule{OpenAppRule::Kind::QuitOrDefer, deadline_quit_wait}
                : OpenAppRule{OpenAppRule::Kind::Defer};
}

AgentAnswer record_for_worker(std::string_view payload, const FrontRun& run) {
    // The worker holds the record's lock while it asks: what is read here is what it changed.
    const fs::path path = request_outcomes_path();
    // Only the pending part is replaced below; the rest is written as parsed from the worker's
    // text.
    OutcomeRecord record = parse_outcome_record(payload);
    record.pending = kept_deferrals(read_outcome_record(path).pending, record.pending,
                                    facts_of(run), run.deadlines, std::time(nullptr));
    // Readable by every user's window, whatever the umask.
    const Status written = write_file_replacing(path, outcome_record_text(record), 0644);
    if (!written) {
        return refused(written.error());
    }
    return {};
}

AgentAnswer notice_for_worker(const std::string& bundle_id, const FrontRun& run) {
    const fs::path path = request_outcomes_path();
    const PendingUpdates pending = read_outcome_record(path).pending;
    const auto found = pending.find(bundle_id);
    const std::optional<InstalledApp> app = installed_app(bundle_id, run);
    if (found == pending.end() || !app) {
        return refused("aucune mise à jour différée : " + bundle_id);
    }
    const PendingUpdate& update = found->second;
    const std::vector<unsigned> users = users_of(*app);
    const std::int64_t now = std::time(nullptr);
    // Decided here from the stored entry and the users found now; the worker brings only the
    // identifier.
    const DeferredDecision decision = decide_deferred(update, run.deadlines, !users.empty(), now);
    if (decision.step != DeferredStep::StartNotice) {
        return refused("pas d'avis à donner pour " + update.name);
    }
    // notice_ends is read only past the StartNotice check above.
    const std::string text =
        closing_notice_text(update.name, update.version, *decision.notice_ends, now);
    const std::string who = tell_users_of_closing(text, users);
    PendingUpdate next = update;
    next.deadline = decision.deadline;
    next.notice_ends = decision.notice_ends;
    // The users have already been told by now, so a failure to record is logged and the answer
    // remains a success.
    if (Status recorded = record_pending(path, {{bundle_id, next}}); !recorded) {
        log_line("mises à jour différées non notées : " + recorded.error());
    }
    return {true, text + "\n" + who, {}};
}

} // namespace morvane
