/*
 * Turns the window's clicks and per-frame checks into install, tidy and uninstall work, with all
 * state kept in one App. A single update goes from request_update to start_install, by way of a
 * pending question when the app is open; the answer starts it, drops it or parks it until the app
 * closes. The two batch paths start their tasks together and record them in app.batch, from which
 * conclude_batch writes one status line when the last has ended. The launcher's own update waits
 * apart, and continue_update_all releases it.
 */
#include "app/window/install_actions.h"

#include "app/window/administrator_requests.h"
#include "app/window/batch_summary.h"
#include "catalogue/installed.h"
#include "install/install_task.h"
#include "install/tidy_task.h"
#include "install/uninstall.h"
#include "install/update_order.h"

#include <algorithm>
#include <unordered_set>

namespace morvane {

void start_install(App& app, const AppEntry& entry) {
    if (apps_are_administrators(app)) {
        return; // the administrator's agent installs; the user asks it
    }
    InstallJob job = install_job_for(entry, app.installed, app.install_dir, app.tasks);
    job.repaint = app.repaint;
    const std::string_view label =
        install_start_label(entry.online.has_value(), job.installed_path.has_value());
    job.cancel = Cancellation::make();
    // Copied before the job moves into the task. Both copies share one flag, so a request made
    // through app.cancellations reaches the install under way.
    const Cancellation cancel = job.cancel;
    if (start_app_task(app.tasks, entry.bundle_id, label,
                       [job = std::move(job)]() mutable { install_task(std::move(job)); })) {
        // Stored only when a task did start. If one already runs for this app, the token made
        // above belongs to no work, and storing it would cut cancel_download off from the running
        // task.
        app.cancellations.insert_or_assign(entry.bundle_id, cancel);
    }
}

void cancel_download(App& app, const std::string& bundle_id) {
    if (const auto found = app.cancellations.find(bundle_id); found != app.cancellations.end()) {
        // Raises the shared flag and nothing more: the task stops when it reads it.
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

void confirm_uninstall(App& app, const fs::path& installed_path, const std::string& name) {
    if (apps_are_administrators(app)) {
        app.pending_uninstall.reset();
        return;
    }
    UninstallOutcome outcome =
        uninstall_app(installed_path, name, app.pending_uninstall.value_or(std::string()));
    app.status = StatusLine{outcome.ok, std::move(outcome.text)};
    app.pending_uninstall.reset();
    app.installed = scan_installed_apps(app.install_dir);
    // Marks older scans as outdated: a background scan begun at generation 4 has its app list
    // dropped by take_open_apps once this makes it 5, so it cannot bring the removed app back.
    ++app.installed_generation;
}

namespace {

// "Tout mettre à jour", leaving out the apps `left` names.
void start_update_all_but(App& app, const std::unordered_set<std::string>& left) {
    std::vector<AppEntry> updatable = updatable_entries(app.apps, app.installed);
    std::erase_if(updatable, [&](const AppEntry& entry) { return left.contains(entry.bundle_id); });
    const UpdateAllPlan plan = plan_update_all(std::move(updatable));
    std::vector<std::string> started;
    App::BatchRun batch{.updates = true};
    for (const AppEntry& entry : plan.now) {
        start_install(app, entry);
        started.push_back(entry.bundle_id);
        batch.apps.emplace_back(entry.bundle_id, entry.name);
    }
    // With nothing to start, app.batch is left alone, so that a batch still being followed keeps
    // its summary.
    if (!batch.apps.empty()) {
        app.batch = std::move(batch);
    }
    if (plan.launcher_after) {
        app.launcher_update_waits_for = std::move(started);
        continue_update_all(app); // nothing else to wait for: it starts at once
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
    app.tasks.with([&](const TaskMap& tasks) {
        std::erase_if(entries, [&](const AppEntry& entry) {
            const auto task = tasks.find(entry.bundle_id);
            // A task that has ended but is still in the map does not exclude its app, which can
            // then be installed from here again.
            return task != tasks.end() && task->second.is_running();
        });
    });
    return entries;
}

void start_install_all(App& app) {
    App::BatchRun batch;
    for (const AppEntry& entry : entries_to_install_all(app)) {
        start_install(app, entry);
        batch.apps.emplace_back(entry.bundle_id, entry.name);
    }
    if (!batch.apps.empty()) {
        app.batch = std::move(batch);
    }
}

// Gathers the ends over several frames, because the tasks of a batch seldom end together. If A
// ends now and B ten frames later, A's message waits in `ended` until B's arrives, and only then
// is the summary written.
void conclude_batch(App& app, const std::vector<FinishedTask>& finished) {
    if (!app.batch) {
        return;
    }
    for (const FinishedTask& task : finished) {
        if (std::ranges::any_of(app.batch->apps, [&](const auto& started) {
                return started.first == task.bundle_id;
            })) {
            app.batch->ended.insert_or_assign(task.bundle_id, task.message);
        }
    }
    // Filled afresh on each call and used only when the walk below reaches its end; an early false
    // leaves it partial. It follows the order of the batch, not the order in which the tasks
    // ended.
    std::vector<BatchEnd> ends;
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
    // Comes last because the summary reads the batch. Without it, the same status line would be
    // written again at every frame.
    app.batch.reset();
}

void continue_update_all(App& app) {
    if (!app.launcher_update_waits_for || !app.tasks.with([&](const TaskMap& tasks) {
            return all_ended(*app.launcher_update_waits_for, tasks);
        })) {
        return;
    }
    // Cleared before the search, so the wait is over even when the launcher has no update left;
    // otherwise every later frame would come back here.
    app.launcher_update_waits_for.reset();
    for (const AppEntry& entry : app.apps) {
        if (entry.bundle_id == launcher_bundle_id &&
            app_status(entry, app.installed).update_available) {
            start_install(app, entry);
            return;
        }
    }
}

// The launcher's own update relaunches it: nothing to ask.
bool asks_before_update(const App& app, const AppEntry& entry) {
    return entry.bundle_id != launcher_bundle_id && app.open_apps.contains(entry.bundle_id);
}

bool can_update_now(const App& app, const AppEntry& entry) {
    if (apps_are_administrators(app) || !app_status(entry, app.installed).update_available) {
        return false;
    }
    const std::optional<TaskMessage> task = task_of(app.tasks, entry.bundle_id);
    return !task || !task->is_running();
}

void request_update(App& app, const AppEntry& entry) {
    if (asks_before_update(app, entry)) {
        // The id tells the answer what to start: with one, this app alone; without one, as in
        // request_update_all, every updatable app.
        app.pending_update = App::PendingUpdate{{entry.name}, entry.bundle_id};
        return;
    }
    start_install(app, entry);
}

// One open app holds back the whole batch: with five updates and one app open, nothing starts
// before the user answers, and the question names only that app.
void request_update_all(App& app) {
    std::vector<std::string> open;
    for (const AppEntry& entry : updatable_entries(app.apps, app.installed)) {
        if (asks_before_update(app, entry)) {
            open.push_back(entry.name);
        }
    }
    if (!open.empty()) {
        app.pending_update = App::PendingUpdate{std::move(open), std::nullopt};
        return;
    }
    start_update_all(app);
}

void confirm_pending_update(App& app) {
    if (!app.pending_update) {
        return;
    }
    // Copied out first, since the reset destroys the question that holds it.
    const std::optional<std::string> bundle_id = app.pending_update->bundle_id;
    app.pending_update.reset();
    if (!bundle_id) {
        start_update_all(app);
        return;
    }
    // Found again by id, as the list may have changed while the question was shown. An app no
    // longer listed starts nothing.
    for (const AppEntry& entry : app.apps) {
        if (entry.bundle_id == *bundle_id) {
            start_install(app, entry);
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
    const std::optional<std::string> bundle_id = app.pending_update->bundle_id;
    app.pending_update.reset();
    if (bundle_id) {
        app.update_when_closed.insert(*bundle_id);
        return;
    }
    // Worked out anew at the answer, not from the names in the question: an app closed in the
    // meantime updates at once, and one opened in the meantime waits.
    std::unordered_set<std::string> open;
    for (const AppEntry& entry : updatable_entries(app.apps, app.installed)) {
        if (asks_before_update(app, entry)) {
            open.insert(entry.bundle_id);
        }
    }
    app.update_when_closed.insert(open.begin(), open.end());
    start_update_all_but(app, open);
}

void update_apps_now_closed(App& app) {
    // The loop has no increment of its own because it erases as it walks: an open app is stepped
    // over by hand, and erase returns the element after the one removed.
    for (auto waiting = app.update_when_closed.begin(); waiting != app.update_when_closed.end();) {
        if (app.open_apps.contains(*waiting)) {
            ++waiting;
            continue;
        }
        const auto entry = std::find_if(app.apps.begin(), app.apps.end(),
                                        [&](const AppEntry& e) { return e.bundle_id == *waiting; });
        if (entry != app.apps.end() && can_update_now(app, *entry)) {
            start_install(app, *entry);
        }
        // Reached whether or not an update started, so an id is considered once after its app
        // closes. The lookup above compares with the element itself, so the erase has to follow
        // it.
        waiting = app.update_when_closed.erase(waiting);
    }
}

} // namespace morvane
