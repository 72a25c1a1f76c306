/*
 * Turns clicks and answers in the window into install, update, tidy and uninstall work. A request
 * first goes through ask_or_start, which either starts tasks or leaves a question in
 * app.pending_update; confirming, cancelling or deferring that question consumes it. Started tasks
 * run through app.tasks, and the frame loop then calls continue_update_all, conclude_batch and
 * update_apps_now_closed to carry on whatever had to wait. A batch, the launcher's turn and the
 * apps waiting to be closed are all kept in App, so each of these calls may find nothing to do and
 * return.
 */
#include "app/window/install_actions.h"

#include "app/window/administrator_requests.h"
#include "app/window/batch_summary.h"
#include "base/path_rules.h"
#include "catalogue/installed.h"
#include "install/install_task.h"
#include "install/tidy_task.h"
#include "install/uninstall.h"
#include "install/update_order.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace morvane {

void start_install(App& app, const AppEntry& entry, bool quit_allowed) {
    if (apps_are_administrators(app)) {
        return; // the administrator's agent installs; the user asks it
    }
    InstallJob job = install_job_for(entry, app.installed, app.install_dir, app.tasks);
    job.repaint = app.repaint;
    // Nothing is quit that the user was not asked about: without the answer, an installed copy
    // found open is left as it is and its update deferred.
    job.options.open_app = {quit_allowed ? OpenAppRule::Kind::QuitAndReopen
                                         : OpenAppRule::Kind::Defer};
    // Worked out before the call below: its arguments may be evaluated in any order, and the
    // lambda moves job away, installed_path included.
    const std::string_view label =
        install_start_label(entry.online.has_value(), job.installed_path.has_value());
    job.cancel = Cancellation::make();
    // A copy kept on this side, since job goes to the task. It is stored only if the task started;
    // a refused start leaves the Cancellation already held for that app in place.
    const Cancellation cancel = job.cancel;
    if (start_app_task(app.tasks, entry.bundle_id, label,
                       [job = std::move(job)]() mutable { install_task(std::move(job)); })) {
        app.cancellations.insert_or_assign(entry.bundle_id, cancel);
    }
}

// Runs the same install_task as start_install, with `ahead` set, under the same bundle identifier
// in app.tasks. While it runs, can_update_now and can_install_now therefore refuse the app, and
// update_apps_now_closed keeps it waiting.
void start_fetch_ahead(App& app, const AppEntry& entry) {
    if (apps_are_administrators(app)) {
        return;
    }
    InstallJob job = install_job_for(entry, app.installed, app.install_dir, app.tasks);
    job.repaint = app.repaint;
    job.ahead = true;
    job.cancel = Cancellation::make();
    const Cancellation cancel = job.cancel;
    if (start_app_task(app.tasks, entry.bundle_id,
                       install_start_label(entry.online.has_value(), true),
                       [job = std::move(job)]() mutable { install_task(std::move(job)); })) {
        app.cancellations.insert_or_assign(entry.bundle_id, cancel);
    }
}

// Only asks: the task's entry in app.tasks is not touched here. An identifier with no Cancellation
// is ignored, and one whose task has ended keeps its old entry until the next start replaces it.
void cancel_download(App& app, const std::string& bundle_id) {
    if (const auto found = app.cancellations.find(bundle_id); found != app.cancellations.end()) {
        found->second.request();
    }
}

void start_tidy(App& app, const AppEntry& entry, const fs::path& installed_path) {
    if (apps_are_administrators(app)) {
        return;
    }
    TidyJob job{.current_path = installed_path,
                .name = entry.name,
                .bundle_id = entry.bundle_id,
                .executable = entry.executable,
                .install_dir = app.install_dir,
                .tasks = app.tasks,
                .repaint = app.repaint};
    start_app_task(app.tasks, entry.bundle_id, label_tidying,
                   [job = std::move(job)]() mutable { tidy_task(std::move(job)); });
}

// Works directly on the calling thread, without a task. The question is cleared on every path, and
// the installed apps are scanned again even when the uninstall failed, so the list follows what is
// really on the disk.
void confirm_uninstall(App& app, const fs::path& installed_path, const std::string& name) {
    if (apps_are_administrators(app)) {
        app.pending_uninstall.reset();
        return;
    }
    UninstallOutcome outcome = uninstall_app(
        installed_path, name, app.pending_uninstall.value_or(std::string()), RunScope::user());
    app.status = StatusLine{outcome.ok, std::move(outcome.text)};
    app.pending_uninstall.reset();
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    ++app.installed_generation;
}

namespace {

using Identifiers = std::unordered_set<std::string>;

// "Tout mettre à jour", leaving out the apps `left` names; those of `quit` are quit if open.
void start_update_all_but(App& app, const Identifiers& left, const Identifiers& quit = {}) {
    std::vector<AppEntry> updatable = updatable_entries(app.apps, app.installed);
    std::erase_if(updatable, [&](const AppEntry& entry) { return left.contains(entry.bundle_id); });
    const UpdateAllPlan plan = plan_update_all(std::move(updatable));
    std::vector<std::string> started;
    // The batch holds what conclude_batch will wait for and sum up. It replaces app.batch only
    // when it has at least one app, so a call that starts nothing leaves a batch under way alone.
    App::BatchRun batch{.updates = true};
    for (const AppEntry& entry : plan.now) {
        start_install(app, entry, quit.contains(entry.bundle_id));
        started.push_back(entry.bundle_id);
        batch.apps.emplace_back(entry.bundle_id, entry.name);
    }
    if (!batch.apps.empty()) {
        app.batch = std::move(batch);
    }
    if (plan.launcher_after) {
        // Stored before continue_update_all is called, since that function returns at once when it
        // finds no list here.
        app.launcher_update_waits_for = std::move(started);
        continue_update_all(app); // nothing else to wait for: it starts at once
    }
}

// "Tout installer", the same way.
void start_install_all_but(App& app, const Identifiers& left, const Identifiers& quit = {}) {
    App::BatchRun batch;
    for (const AppEntry& entry : entries_to_install_all(app)) {
        if (left.contains(entry.bundle_id)) {
            continue;
        }
        start_install(app, entry, quit.contains(entry.bundle_id));
        batch.apps.emplace_back(entry.bundle_id, entry.name);
    }
    if (!batch.apps.empty()) {
        app.batch = std::move(batch);
    }
}

// Whether installing the app would quit a copy of it that runs (wherever it lies: asking the app
// to quit ends every copy). The launcher's own update relaunches it: nothing to ask.
bool would_quit(const App& app, const AppEntry& entry) {
    return entry.bundle_id != launcher_bundle_id && app.running_bundles.contains(entry.bundle_id);
}

// The app's name as the question says it: with where it runs when that is not its installed copy.
std::string open_name(const App& app, const AppEntry& entry) {
    // The app must have a key in running_bundles, which would_quit has checked; at() throws
    // otherwise. Copies at the installed path add nothing to the name. With Outil installed in
    // /Applications and a second copy running from /Volumes/Essai/Outil.app, the result is "Outil
    // (depuis /Volumes/Essai)".
    const auto installed = app.installed.find(entry.bundle_id);
    std::string places;
    for (const fs::path& bundle : app.running_bundles.at(entry.bundle_id)) {
        if (installed != app.installed.end() && same_path(bundle, installed->second.path)) {
            continue;
        }
        places += (places.empty() ? "" : ", ") + path_text(parent_folder(bundle).value_or(bundle));
    }
    return places.empty() ? entry.name : entry.name + " (depuis " + places + ")";
}

// Asks first when the apps would quit copies that run; starts them otherwise.
void ask_or_start(App& app, const std::vector<AppEntry>& entries, bool install,
                  const std::optional<std::string>& one) {
    // One open app is enough to hold back the whole request: nothing starts before the answer, not
    // even the apps that are closed. open_names and quit are filled together, so the same position
    // in both is the same app.
    App::PendingUpdate question{.bundle_id = one, .install = install};
    for (const AppEntry& entry : entries) {
        if (would_quit(app, entry)) {
            question.open_names.push_back(open_name(app, entry));
            question.quit.push_back(entry.bundle_id);
        }
    }
    if (!question.quit.empty()) {
        app.pending_update = std::move(question);
    } else if (one) {
        // A single request must come with exactly its own entry, as request_install and
        // request_update pass it: front() needs a list that is not empty. The "all" branches below
        // work out their lists again instead of using `entries`.
        start_install(app, entries.front());
    } else if (install) {
        start_install_all_but(app, {});
    } else {
        start_update_all_but(app, {});
    }
}

} // namespace

void start_update_all(App& app) {
    start_update_all_but(app, {});
}

std::vector<AppEntry> entries_to_install_all(const App& app) {
    if (apps_are_administrators(app)) {
        return {};
    }
    std::vector<AppEntry> entries = not_installed_entries(app.apps, app.installed);
    // An app whose task has ended, even in failure, stays in the list and can be tried again; only
    // a running task leaves it out.
    app.tasks.with([&](const TaskMap& tasks) {
        std::erase_if(entries, [&](const AppEntry& entry) {
            const auto task = tasks.find(entry.bundle_id);
            return task != tasks.end() && task->second.is_running();
        });
    });
    return entries;
}

void start_install_all(App& app) {
    start_install_all_but(app, {});
}

void conclude_batch(App& app, const std::vector<FinishedTask>& finished) {
    if (!app.batch) {
        return;
    }
    // Finished tasks are handed over frame by frame, so each message is kept in the batch until
    // the last app has ended. Tasks that do not belong to the batch are ignored.
    for (const FinishedTask& task : finished) {
        if (std::ranges::any_of(app.batch->apps, [&](const auto& started) {
                return started.first == task.bundle_id;
            })) {
            app.batch->ended.insert_or_assign(task.bundle_id, task.message);
        }
    }
    std::vector<BatchEnd> ends;
    // Take A, B and C started together. A ends first: its message is kept, but B still runs, so
    // the answer is false. C's download is cancelled and leaves no task and no message. Once B's
    // end is collected, `ends` holds A and B, in the order they were started, and the summary
    // covers those two.
    const bool all_ended = app.tasks.with([&](const TaskMap& tasks) {
        for (const auto& [bundle_id, name] : app.batch->apps) {
            const auto task = tasks.find(bundle_id);
            if (task != tasks.end() && task->second.is_running()) {
                return false;
            }
            if (const auto end = app.batch->ended.find(bundle_id); end != app.batch->ended.end()) {
                ends.push_back({name, end->second.kind, end->second.text});
            } else if (task != tasks.end()) {
                return false; // it ended after this frame looked: the next frame collects it
            }
            // Else it never started, or its download was cancelled.
        }
        return true;
    });
    if (!all_ended) {
        return;
    }
    BatchSummary summary = batch_summary(app.batch->updates, ends);
    app.status = StatusLine{summary.ok, std::move(summary.text)};
    app.batch.reset();
}

void continue_update_all(App& app) {
    if (!app.launcher_update_waits_for || !app.tasks.with([&](const TaskMap& tasks) {
            return all_ended(*app.launcher_update_waits_for, tasks);
        })) {
        return;
    }
    // Cleared before the launcher starts, so later frames do not start it again. The list is
    // searched afresh: if the launcher no longer has an update, the wait simply ends.
    app.launcher_update_waits_for.reset();
    for (const AppEntry& entry : app.apps) {
        if (entry.bundle_id == launcher_bundle_id &&
            app_status(entry, app.installed).update_available) {
            start_install(app, entry);
            return;
        }
    }
}

// A task that ended but is still in app.tasks does not stand in the way; only a running one does.
bool can_update_now(const App& app, const AppEntry& entry) {
    if (apps_are_administrators(app) || !app_status(entry, app.installed).update_available) {
        return false;
    }
    const std::optional<TaskMessage> task = task_of(app.tasks, entry.bundle_id);
    return !task || !task->is_running();
}

bool can_install_now(const App& app, const AppEntry& entry) {
    if (apps_are_administrators(app) || app.installed.contains(entry.bundle_id)) {
        return false;
    }
    const std::optional<TaskMessage> task = task_of(app.tasks, entry.bundle_id);
    return !task || !task->is_running();
}

void request_install(App& app, const AppEntry& entry) {
    // For a single app the install flag only travels with the question: ask_or_start and
    // confirm_pending_update both look at the bundle identifier first.
    ask_or_start(app, {entry}, !app.installed.contains(entry.bundle_id), entry.bundle_id);
}

void request_update(App& app, const AppEntry& entry) {
    ask_or_start(app, {entry}, false, entry.bundle_id);
}

void request_install_all(App& app) {
    ask_or_start(app, entries_to_install_all(app), true, std::nullopt);
}

void request_update_all(App& app) {
    ask_or_start(app, updatable_entries(app.apps, app.installed), false, std::nullopt);
}

void confirm_pending_update(App& app) {
    if (!app.pending_update) {
        return;
    }
    // The question is taken out of App before anything starts, so it cannot be answered twice.
    const App::PendingUpdate question = std::move(*app.pending_update);
    app.pending_update.reset();
    // Permission to quit covers only the apps the question named. One that was opened while the
    // question was on screen is not in this set, and its install is started without that
    // permission.
    const Identifiers quit(question.quit.begin(), question.quit.end());
    if (!question.bundle_id) {
        if (question.install) {
            start_install_all_but(app, {}, quit);
        } else {
            start_update_all_but(app, {}, quit);
        }
        return;
    }
    for (const AppEntry& entry : app.apps) {
        if (entry.bundle_id == *question.bundle_id) {
            start_install(app, entry, true);
            return;
        }
    }
}

void cancel_pending_update(App& app) {
    app.pending_update.reset();
}

void defer_pending_update(App& app) {
    if (!app.pending_update) {
        return;
    }
    const App::PendingUpdate question = std::move(*app.pending_update);
    app.pending_update.reset();
    const Identifiers open(question.quit.begin(), question.quit.end());
    // Say "update all" finds A open, B and C closed. A joins update_when_closed and is fetched
    // ahead; B and C start below as a batch, with A left out. For a question about one app,
    // nothing remains to start after the fetch.
    app.update_when_closed.insert(open.begin(), open.end());
    // What each needs is fetched now: it goes in once the app closes, in the time of a copy.
    for (const AppEntry& entry : app.apps) {
        if (open.contains(entry.bundle_id) && app_status(entry, app.installed).update_available) {
            start_fetch_ahead(app, entry);
        }
    }
    if (question.bundle_id) {
        return;
    }
    if (question.install) {
        start_install_all_but(app, open);
    } else {
        start_update_all_but(app, open);
    }
}

void update_apps_now_closed(App& app) {
    for (auto waiting = app.update_when_closed.begin(); waiting != app.update_when_closed.end();) {
        const auto entry = std::find_if(app.apps.begin(), app.apps.end(),
                                        [&](const AppEntry& e) { return e.bundle_id == *waiting; });
        const std::optional<TaskMessage> task = task_of(app.tasks, *waiting);
        // Still open, or its update still being fetched ahead: it waits on.
        if (app.running_bundles.contains(*waiting) || (task && task->is_running())) {
            ++waiting;
            continue;
        }
        // From here on the app is closed and idle, and it leaves the waiting set whatever happens
        // next: started, asked of the administrator, gone from the list or no longer in need of
        // anything. The administrator's case comes first because start_install does nothing there.
        if (entry != app.apps.end() && apps_are_administrators(app)) {
            if (app_status(*entry, app.installed).update_available) {
                ask_administrator(app, *entry, RequestedAction::Update, std::time(nullptr));
            }
        } else if (entry != app.apps.end() &&
                   (can_update_now(app, *entry) || can_install_now(app, *entry))) {
            start_install(app, *entry);
        }
        // erase returns the element that follows, so the loop goes on without using the iterator
        // it has just invalidated.
        waiting = app.update_when_closed.erase(waiting);
    }
}

} // namespace morvane
