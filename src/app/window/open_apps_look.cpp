/*
 * Finds out on a detached thread which installed apps are running, and for the timer also scans
 * the installed apps there. One shared state serves both kinds of look: `under_way` lets one run
 * at a time, the thread leaves its whole answer there under a single lock, and `take_open_apps`
 * moves it into `App` later. A scan carries the readings and memory out of `App` when it leaves,
 * so code that needs them must first wait for their return.
 */
#include "app/window/open_apps_look.h"

#include "app/tasks.h"
#include "catalogue/installed.h"
#include "install/running_apps.h"
#include "platform/platform.h"

#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

namespace morvane {
namespace {

// Marks a look under way, unless one already is: then false.
bool claim_a_look(const Shared<OpenAppsLook>& look) {
    // Tested and set under one lock, so two callers cannot both start a look; the thread that ends
    // the look clears the flag.
    return look.with([](OpenAppsLook& state) { return !std::exchange(state.under_way, true); });
}

} // namespace

void look_for_open_apps(App& app) {
    if (!claim_a_look(app.open_apps_look)) {
        return;
    }
    start_detached_thread(
        [look = app.open_apps_look, installed = app.installed, repaint = app.repaint] {
            const std::vector<platform::RunningProgram> running = platform::running_programs();
            std::unordered_set<std::string> open = open_apps(installed, running, RunScope::user());
            RunningBundles bundles = running_bundles(running, RunScope::user());
            // The answer and the cleared flag go in together: whoever sees `under_way` false finds
            // the answer already there. The repaint comes after, as a frame drawn sooner would
            // have nothing to take.
            look.with([&](OpenAppsLook& state) {
                state.found = std::move(open);
                state.running = std::move(bundles);
                state.under_way = false;
            });
            if (repaint) {
                repaint();
            }
        });
}

bool look_at_installed_apps(App& app) {
    if (!claim_a_look(app.open_apps_look)) {
        return false;
    }
    // What the scans keep between runs goes with it and comes back with its answer; a scan on
    // the UI thread meanwhile waits for them (wait_for_installed_look).
    auto scan = std::make_shared<InstalledScanDone>(
        InstalledScanDone{.installed = app.installed,
                          .readings = std::exchange(app.installed_readings, {}),
                          .memory = std::exchange(app.installed_memory, {}),
                          .generation = app.installed_generation});
    // From here `app` holds empty readings and memory, until `take_open_apps` puts them back and
    // clears this.
    app.installed_scan_away = true;
    start_detached_thread(
        [look = app.open_apps_look, install_dir = app.install_dir, scan, repaint = app.repaint] {
            scan_installed_apps(install_dir, RunScope::user(), scan->readings, scan->memory,
                                scan->installed);
            const std::vector<platform::RunningProgram> running = platform::running_programs();
            std::unordered_set<std::string> open =
                open_apps(scan->installed, running, RunScope::user());
            RunningBundles bundles = running_bundles(running, RunScope::user());
            look.with([&](OpenAppsLook& state) {
                state.found = std::move(open);
                state.running = std::move(bundles);
                state.scan = std::move(*scan);
                state.under_way = false;
            });
            if (repaint) {
                repaint();
            }
        });
    return true;
}

namespace {

// Waits while `waiting` holds and a look is under way, then takes its answer. The look takes a
// few milliseconds; one stuck past 5 s is left to end on its own.
template <class Waiting> void wait_for_look(App& app, Waiting waiting) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waiting() && std::chrono::steady_clock::now() < give_up) {
        if (!app.open_apps_look.with([](const OpenAppsLook& look) { return look.under_way; })) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    take_open_apps(app);
}

} // namespace

void wait_for_installed_look(App& app) {
    // A plain look for open apps is not waited for, since it took no readings away.
    wait_for_look(app, [&] { return app.installed_scan_away; });
}

void wait_for_looks(App& app) {
    wait_for_look(app, [] { return true; });
}

bool take_open_apps(App& app) {
    auto [found, running, scan] = app.open_apps_look.with([](OpenAppsLook& look) {
        return std::tuple(std::exchange(look.found, {}), std::exchange(look.running, {}),
                          std::exchange(look.scan, {}));
    });
    if (scan) {
        // A scan that left at generation 4 and comes back at 5 is older than the list in `app`, so
        // its list is dropped. Its readings and memory go back all the same: they were moved out
        // of `app`, not copied.
        if (scan->generation == app.installed_generation) {
            app.installed = std::move(scan->installed);
        }
        app.installed_readings = std::move(scan->readings);
        app.installed_memory = std::move(scan->memory);
        app.installed_scan_away = false;
    }
    // No look has ended since the last take: the open apps known so far stay.
    if (!found) {
        return false;
    }
    app.open_apps = std::move(*found);
    app.running_bundles = std::move(running);
    return true;
}

} // namespace morvane
