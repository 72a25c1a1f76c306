#include "app/window/open_apps_look.h"

#include "app/tasks.h"
#include "install/running_apps.h"
#include "platform/platform.h"

namespace morvane {

void look_for_open_apps(App& app) {
    const bool already = app.open_apps_look.with([](OpenAppsLook& look) {
        const bool under_way = look.under_way;
        look.under_way = true;
        return under_way;
    });
    if (already) {
        return;
    }
    start_detached_thread([look = app.open_apps_look, installed = app.installed,
                           repaint = app.repaint] {
        std::unordered_set<std::string> open = open_apps(installed, platform::running_programs());
        look.with([&](OpenAppsLook& state) {
            state.found = std::move(open);
            state.under_way = false;
        });
        if (repaint) {
            repaint();
        }
    });
}

bool take_open_apps(App& app) {
    std::optional<std::unordered_set<std::string>> found =
        app.open_apps_look.with([](OpenAppsLook& look) { return std::exchange(look.found, {}); });
    if (!found) {
        return false;
    }
    app.open_apps = std::move(*found);
    return true;
}

} // namespace morvane
