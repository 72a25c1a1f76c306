/*
 * Starts the planned installs straight away and leaves a list of their identifiers in the App;
 * while that list is set, the launcher's own update is still owed, and later calls decide when it
 * may begin.
 */
#include "ui/update_all.h"

#include "catalogue/installed.h"
#include "install/install_task.h"
#include "ui/model/update_all.h"

namespace morvane::ui {

void start_update_all(App& app) {
    const UpdateAllPlan plan = plan_update_all(updatable_entries(app.apps, app.installed));
    std::vector<std::string> started;
    for (const AppEntry& entry : plan.now) {
        start_install(app, entry);
        started.push_back(entry.bundle_id);
    }
    if (plan.launcher_after) {
        app.launcher_update_waits_for = std::move(started);
        continue_update_all(app); // nothing else to wait for: it starts at once
    }
}

void continue_update_all(App& app) {
    if (!app.launcher_update_waits_for || !app.tasks.with([&](const TaskMap& tasks) {
            return all_ended(*app.launcher_update_waits_for, tasks);
        })) {
        return;
    }
    // Cleared before the search, so the held-back update is tried once, even when the launcher has
    // none left.
    app.launcher_update_waits_for.reset();
    for (const AppEntry& entry : app.apps) {
        if (entry.bundle_id == launcher_bundle_id &&
            app_status(entry, app.installed).update_available) {
            start_install(app, entry);
            return;
        }
    }
}

} // namespace morvane::ui
