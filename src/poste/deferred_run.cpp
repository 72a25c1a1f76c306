/*
 * Keeps the record of updates put off because their app was open, and later carries them out.
 * record_deferred_of brings the record up to date after an ordinary run; run_deferred_updates is
 * the follow-up that reads it, decides app by app, and passes the due updates to run_actions. Both
 * collect their edits in a Changes map, keyed by bundle id, and hand it to record_pending in one
 * go. In that map an empty optional means the app's entry is to go, while an app that is absent
 * keeps its entry as it was.
 */
#include "poste/deferred_run.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/bundle.h"
#include "catalogue/version.h"
#include "install/deadline_notice.h"
#include "install/fetched_ahead.h"
#include "install/requests.h"
#include "install/running_apps.h"
#include "install/update_deadline.h"
#include "platform/platform.h"
#include "poste/self_service.h"
#include "poste/station_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace morvane::poste {
namespace {

using Changes = std::map<std::string, std::optional<PendingUpdate>>;

// The values are set by position, hours first and then minutes, so the order has to follow
// DeadlineRules.
DeadlineRules rules_of(const Station& station) {
    return {station.managed.deadline_hours, station.managed.notice_minutes};
}

// Install counts as well, because "installer" also updates an app that is already there. Callers
// that need a real update check separately that the app is installed.
bool is_update(const ActionOutcome& outcome) {
    return outcome.action == Action::Update || outcome.action == Action::Install;
}

// Whether the station still wants that update: the app is installed, older, neither excluded
// nor pinned elsewhere by the administrator.
bool still_wanted(const Station& station, const std::string& bundle_id,
                  const PendingUpdate& update) {
    // The update must be newer than the installed copy: with 2.1 waiting and 2.1 now installed the
    // answer is false. This is also how an update that has just been applied, by this tool or
    // otherwise, is recognised.
    const auto installed = station.installed.find(bundle_id);
    if (installed == station.installed.end() ||
        !is_newer_version(update.version, installed->second.version) ||
        is_excluded(station, bundle_id)) {
        return false;
    }
    // A pin has to equal the waiting version exactly. With 2.1 waiting, a pin at 2.0 and a pin at
    // 2.2 both make it unwanted.
    const auto pin = station.managed.pinned.find(bundle_id);
    return pin == station.managed.pinned.end() || pin->second == update.version;
}

// The fetched copy is dropped at once, but the record changes only when the caller writes
// `changes`. Assigning, not inserting, lets this replace an edit already made for the same app in
// this run.
void forget(Changes& changes, const std::string& bundle_id, const RunScope& scope) {
    changes[bundle_id] = std::nullopt;
    drop_fetched_ahead(bundle_id, scope);
}

// Each user who has the app open is told when it closes, in their session (by the privileged
// part, for its worker, which finds them and the moment itself); the log and the run's output
// say who. Whether they were.
bool tell_users(const std::string& bundle_id, const PendingUpdate& update,
                const std::vector<unsigned>& users, std::int64_t closes_at, std::int64_t now,
                const RunScope& scope, ProgressView& view) {
    // This text serves when the process tells the users itself. A worker replaces it with the one
    // in the reply, because the privileged part chooses the closing time and `closes_at` may
    // differ from it.
    std::string text = closing_notice_text(update.name, update.version, closes_at, now);
    std::string who;
    if (scope.by_worker) {
        const Result<AgentReply> told = ask_agent(AgentRequest::Notice, bundle_id);
        if (!told) {
            log_line(update.name +
                     " : échéance passée, personne n'a été prévenu : " + told.error());
            return false;
        }
        // The reply's first line is the notice as the users saw it, and the second, which may be
        // missing, says who they were. The pieces are views into the reply, so they are copied
        // into strings before `told` goes away.
        const std::vector<std::string_view> lines = split_text(told->text, "\n");
        text = std::string(lines.front());
        who = lines.size() > 1 ? std::string(lines[1]) : std::string();
    } else {
        who = tell_users_of_closing(text, users);
    }
    const std::string line =
        update.name + " : échéance passée : " + text + " (prévenus : " + who + ")";
    log_line(line);
    view.outcome(true, line);
    return true;
}

// The entry of a copy fetched ahead: installed as a folder's copy is.
std::optional<AppEntry> entry_of_copy(const std::string& bundle_id, const PendingUpdate& update,
                                      const RunScope& scope) {
    // Asks for this exact version. Without such a copy the result is empty, and the caller turns
    // to the source for that app.
    const std::optional<fs::path> copy =
        fetched_ahead_copy(bundle_id, update.name, update.version, scope);
    if (!copy) {
        return std::nullopt;
    }
    // A bundle whose information cannot be read still gives an entry, with an empty executable
    // name.
    const std::optional<BundleInfo> info = read_bundle_info(*copy);
    AppEntry entry;
    entry.name = update.name;
    entry.bundle_id = bundle_id;
    entry.version = update.version;
    entry.executable = info ? info->executable : std::string();
    entry.app_path = *copy;
    return entry;
}

// Runs the updates of these apps, each by the rule its step gives; their outcomes.
std::vector<ActionOutcome> update(Station& station, const std::vector<std::string>& apply,
                                  const std::vector<std::string>& quit, RunOptions options,
                                  ProgressView& view) {
    // `options` is this function's own copy, so the lambda can change its open_apps for each batch
    // without touching the caller's.
    std::vector<ActionOutcome> outcomes;
    const auto run = [&](const std::vector<std::string>& ids, OpenAppRule rule) {
        // These pointers lead into station.apps, so the vector must not grow or be reordered while
        // they or the outcomes are in use. An id with no entry there is passed over and gets no
        // outcome.
        std::vector<const AppEntry*> apps;
        for (const AppEntry& entry : station.apps) {
            if (std::find(ids.begin(), ids.end(), entry.bundle_id) != ids.end()) {
                apps.push_back(&entry);
            }
        }
        if (apps.empty()) {
            return;
        }
        options.open_apps = rule;
        const std::vector<ActionOutcome> done =
            run_actions(station, Action::Update, apps, view, options);
        outcomes.insert(outcomes.end(), done.begin(), done.end());
    };
    // Apps found closed go first, so they are not held up by the wait for open ones to quit. Their
    // rule is still Defer, in case one was opened since the decision.
    run(apply, {OpenAppRule::Kind::Defer});
    run(quit, {OpenAppRule::Kind::QuitOrDefer, deadline_quit_wait});
    return outcomes;
}

} // namespace

// Works in two passes: deferred outcomes are entered or renewed, then the older entries are
// checked against station.installed. That list must be the one scanned after the run, since an
// applied update is forgotten because the installed version has caught up with it.
void record_deferred_of(Station& station, const std::vector<ActionOutcome>& outcomes,
                        std::int64_t now) {
    const fs::path path = outcomes_record_path(station.scope);
    const PendingUpdates pending = read_outcome_record(path).pending;
    Changes changes;
    for (const ActionOutcome& outcome : outcomes) {
        const AppEntry& entry = *outcome.entry;
        if (!is_update(outcome) || !station.installed.contains(entry.bundle_id)) {
            continue;
        }
        const auto before = pending.find(entry.bundle_id);
        if (outcome.kind == ActionOutcome::Kind::Deferred) {
            // The first deferral's time is kept even if the version has moved on. If 2.1 was put
            // off on Monday and 2.2 on Wednesday, the entry becomes 2.2 but still counts from
            // Monday; otherwise frequent releases would keep pushing the deadline back.
            PendingUpdate update{entry.name, entry.version,
                                 before != pending.end() ? before->second.since : now};
            // A new PendingUpdate knows nothing of a notice already given, so its end and the
            // overdue mark are carried over. Without this, an ordinary run during a notice would
            // make it start again.
            if (before != pending.end()) {
                update.notice_ends = before->second.notice_ends;
                update.overdue = before->second.overdue;
            }
            // Worked out again from `since` and the current rules, so a deadline changed by the
            // administrator applies to updates already waiting.
            update.deadline = deadline_of(update.since, rules_of(station));
            update.fetched =
                fetched_ahead_copy(entry.bundle_id, entry.name, entry.version, station.scope)
                    .has_value();
            changes[entry.bundle_id] = update;
        }
    }
    // Entries renewed just above are left alone. The loop walks `pending` and edits `changes`, so
    // removing an entry does not disturb the iteration.
    for (const auto& [bundle_id, update] : pending) {
        if (!changes.contains(bundle_id) && !still_wanted(station, bundle_id, update)) {
            forget(changes, bundle_id, station.scope);
        }
    }
    if (changes.empty()) {
        return;
    }
    // A failed write is logged and does not change the run's result. Reading the record again
    // below makes station.pending show what is really on file.
    if (Status recorded = record_pending(path, changes); !recorded) {
        log_line("mises à jour différées non notées : " + recorded.error());
    }
    station.pending = read_outcome_record(path).pending;
}

int run_deferred_updates(const StationChoice& choice, const RunOptions& options,
                         const Report& report, ProgressView& view) {
    const fs::path path = outcomes_record_path(options.scope);
    const PendingUpdates pending = read_outcome_record(path).pending;
    if (pending.empty()) {
        report.print_outcomes(Station{}, {});
        return exit_done;
    }
    StationChoice local = choice;
    // The first read stays local: the record, the installed apps and the administrator's settings
    // are enough to decide. The caller's `choice` is left unchanged for the full read further
    // down.
    local.local_only = true;
    StationRead read = read_station(local, options.scope);
    if (!read.station) {
        std::fprintf(stderr, "Erreur : %s\n", printable_text(read.text).c_str());
        report.print_failure(read.text);
        return read.status;
    }
    Station& station = *read.station;
    const std::int64_t now = std::time(nullptr);
    const DeadlineRules rules = rules_of(station);
    Changes changes;
    std::vector<std::string> apply, quit, from_source_apply, from_source_quit;
    bool told = false;
    // Taken once, so that every app is judged against the same moment, as with `now`.
    const std::vector<platform::RunningProgram> running = platform::running_programs();
    for (const auto& [bundle_id, update] : pending) {
        // This test must come first: it establishes that the app is installed, which
        // installed.at() below needs in order not to throw.
        if (!still_wanted(station, bundle_id, update)) {
            forget(changes, bundle_id, station.scope);
            continue;
        }
        const std::vector<unsigned> users =
            users_running_inside(station.installed.at(bundle_id).path, running, options.scope);
        const DeferredDecision decision = decide_deferred(update, rules, !users.empty(), now);
        // `next` is the entry as it should be recorded. Even an app that just waits can differ
        // from its old entry, for instance when the administrator's deadline has moved.
        PendingUpdate next = update;
        next.deadline = decision.deadline;
        next.notice_ends = decision.notice_ends;
        switch (decision.step) {
        case DeferredStep::Wait:
        case DeferredStep::InNotice:
            break;
        case DeferredStep::StartNotice:
            if (!options.dry_run) {
                // The call stands to the left of || on purpose: with `told` first, one successful
                // notice would stop the later apps' users from being told. StartNotice has to come
                // with notice_ends set, since it is dereferenced here.
                told = tell_users(bundle_id, update, users, *decision.notice_ends, now,
                                  options.scope, view) ||
                       told;
            } else {
                view.outcome(true, update.name + " : préviendrait " + std::to_string(users.size()) +
                                       " utilisateur(s)");
            }
            break;
        case DeferredStep::Apply:
        case DeferredStep::Quit: {
            const bool quitting = decision.step == DeferredStep::Quit;
            if (std::optional<AppEntry> entry = entry_of_copy(bundle_id, update, station.scope)) {
                // Entries are added during this loop only, before update() takes pointers into
                // station.apps.
                station.apps.push_back(std::move(*entry));
                (quitting ? quit : apply).push_back(bundle_id);
            } else {
                (quitting ? from_source_quit : from_source_apply).push_back(bundle_id);
            }
            break;
        }
        }
        if (next != update) {
            changes[bundle_id] = next;
        }
    }
    RunOptions follow = options;
    follow.fetch_ahead = false; // what it installs was fetched already
    std::vector<ActionOutcome> outcomes = update(station, apply, quit, follow, view);
    // Nothing was fetched ahead for these (the download failed then): the source is read.
    std::optional<Station> read_from_source;
    // The full read, which may use the network, is made just for apps that are due and have no
    // copy ready.
    if (!from_source_apply.empty() || !from_source_quit.empty()) {
        StationRead full = read_station(choice, options.scope);
        if (full.station && full.source_read) {
            // Moved out of `full`, which ends with this block, because the outcomes point to
            // entries of this station and are read further down. The move comes before update() so
            // that the pointers are taken from the final place.
            read_from_source = std::move(*full.station);
            // Uses `options` and not `follow`: if one of these apps is found open, its update can
            // still be fetched ahead for a later run.
            const std::vector<ActionOutcome> done =
                update(*read_from_source, from_source_apply, from_source_quit, options, view);
            outcomes.insert(outcomes.end(), done.begin(), done.end());
        } else {
            std::fprintf(stderr, "Erreur : %s\n", printable_text(full.text).c_str());
        }
    }
    // Other results, such as a failure, leave the entry in the record, so the next follow-up tries
    // again.
    for (const ActionOutcome& outcome : outcomes) {
        const std::string& bundle_id = outcome.entry->bundle_id;
        if (outcome.kind == ActionOutcome::Kind::Done) {
            forget(changes, bundle_id, station.scope);
        } else if (outcome.kind == ActionOutcome::Kind::Deferred &&
                   std::find(quit.begin(), quit.end(), bundle_id) != quit.end()) {
            // Past its deadline and still open: said, and its users told again after a notice.
            PendingUpdate next = changes.contains(bundle_id) && changes[bundle_id]
                                     ? *changes[bundle_id]
                                     : pending.at(bundle_id);
            // `next` starts from the edit made in the first loop if there is one, so a deadline
            // worked out there is not lost. Clearing notice_ends is what allows a new notice to
            // begin.
            next.overdue = true;
            next.notice_ends.reset();
            changes[bundle_id] = next;
            log_line(outcome.entry->name +
                     " : échéance passée, toujours ouverte : " + outcome.text);
        }
    }
    report.print_outcomes(station, outcomes, told);
    // A dry run ends once its outcomes are printed, ahead of the writing of the record and of the
    // station's report.
    if (options.dry_run) {
        return exit_status(outcomes);
    }
    if (!changes.empty()) {
        if (Status recorded = record_pending(path, changes); !recorded) {
            log_line("mises à jour différées non notées : " + recorded.error());
        }
    }
    if (!outcomes.empty() || told) {
        record_outcomes_of(outcomes, {}, options.scope);
        // The station read from the source is preferred for the report when there is one. Its
        // installed apps and waiting updates are read again, after the record was written, so that
        // the report shows the state the run leaves behind.
        Station& reported = read_from_source ? *read_from_source : station;
        reported.installed = scan_installed_apps(reported.install_dir, reported.scope);
        reported.pending = read_outcome_record(path).pending;
        leave_station_report(reported);
    }
    // Apps that were left waiting, or whose users were just told, have no outcome, so a run with
    // nothing else ends with exit_done.
    return exit_status(outcomes);
}

} // namespace morvane::poste
