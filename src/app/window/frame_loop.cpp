#include "app/window/frame_loop.h"

#include "app/window/administrator_requests.h"
#include "app/window/catalogue_actions.h"
#include "app/window/install_actions.h"
#include "app/window/open_apps_look.h"
#include "app/window/startup.h"
#include "ui/cards.h"
#include "ui/confirmations.h"
#include "ui/fonts.h"
#include "ui/maker_mark.h"
#include "ui/model/card_model.h"
#include "ui/model/glyph_set.h"
#include "ui/model/main_window_model.h"
#include "ui/panels.h"
#include "ui/whats_new_window.h"

#include <algorithm>
#include <ctime>
#include <imgui/imgui.h>
#include <unordered_set>

namespace morvane {
namespace {

// Keeps the Dock icon in step with the system appearance; an unknown theme changes nothing.
void follow_system_theme(platform::SystemTheme theme) {
    switch (theme) {
    case platform::SystemTheme::Dark:
        apply_icon_theme(IconTheme::Dark);
        break;
    case platform::SystemTheme::Light:
        apply_icon_theme(IconTheme::Light);
        break;
    case platform::SystemTheme::Unknown:
        break;
    }
}

// "Outil : Disque plein — libérer de la place, puis recommencer.": the app and its cause, as its
// card says it.
std::string failure_line(const App& app, const FinishedTask& task) {
    const auto entry = std::find_if(app.apps.begin(), app.apps.end(), [&](const AppEntry& e) {
        return e.bundle_id == task.bundle_id;
    });
    const std::string name = entry == app.apps.end() ? task.bundle_id : entry->name;
    return name + " : " + ui::failure_cause_line(task.message.text);
}

} // namespace

bool period_elapsed(Clock::time_point now, Clock::time_point last, Clock::duration period) {
    return now - last > period;
}

// Says no while a fetch is in progress. The sizes are compared as well as the revisions, so a list
// of 0 apps beside a catalogue of 12 entries is read again even at the same revision.
bool online_list_changed(const App& app) {
    return app.online_catalogue.with([&](const OnlineCatalogue& catalogue) {
        return !catalogue.in_progress && (catalogue.revision != app.listed_catalogue_revision ||
                                          catalogue.entries.size() != app.apps.size());
    });
}

std::chrono::milliseconds update_frame(App& app, ui::WindowState& window, const FrameInput& input) {
    follow_system_theme(input.theme);
    ui::draw_maker_mark();

    // A look still under way (one a task's end started) puts the scan off to the next frame.
    if (period_elapsed(input.now, app.last_installed_scan, installed_scan_period) &&
        look_at_installed_apps(app)) {
        collect_answers(app);
        app.last_installed_scan = input.now;
    }
    if ((app.online && online_list_changed(app)) ||
        period_elapsed(input.now, app.last_refresh, refresh_period)) {
        refresh_entries(app, input.now);
    }

    const std::vector<FinishedTask> finished = collect_finished_tasks(app.tasks);
    std::unordered_set<std::string> failed_now;
    for (const FinishedTask& task : finished) {
        if (task.message.kind == TaskMessage::Kind::Done) {
            app.status = StatusLine{true, task.message.text};
            rescan_installed_apps(app);
        } else if (task.message.kind == TaskMessage::Kind::Failed) {
            failed_now.insert(task.bundle_id);
            // Said once on the bottom line, which must not keep an older success beside it.
            if (app.failures_said.insert(task.bundle_id).second) {
                app.status = StatusLine{false, failure_line(app, task)};
            }
        }
    }
    // A failure that left the map (its app started again) is said again when it comes back.
    std::erase_if(app.failures_said,
                  [&](const std::string& bundle_id) { return !failed_now.contains(bundle_id); });
    continue_update_all(app);
    conclude_batch(app, finished);
    take_open_apps(app);
    update_apps_now_closed(app);
    const std::size_t updatable = count_updatable(app.apps, app.installed);
    if (app.badge_updates != updatable) {
        platform::set_update_badge(updatable);
        app.badge_updates = updatable;
    }
    const auto next_frame = any_task_running(app.tasks) ? std::chrono::milliseconds(200)
                                                        : std::chrono::milliseconds(1000);

    ui::draw_top_panel(app, window);
    ui::draw_bottom_panel(ui::shown_status(app, std::time(nullptr)), app.install_dir);
    ui::draw_side_panel(app, window);
    ui::draw_central_panel(app, window);
    if (app.pending_uninstall) {
        ui::show_uninstall_window(app);
    }
    if (app.pending_update) {
        ui::show_update_window(app);
    } else if (const std::optional<ui::DeadlineQuestion> question = ui::deadline_question(
                   app.agent_pending, app.open_apps, app.notices_answered, std::time(nullptr))) {
        ui::show_deadline_window(app, *question);
    }
    if (window.whats_new) {
        ui::show_whats_new_window(app, window);
    }
    // Texts with characters the fonts were not built with: the atlas is built again before the
    // next frame, which comes at once.
    ui::for_each_text_in_use(app, ui::need_characters);
    return ui::fonts_out_of_date() ? std::chrono::milliseconds(0) : next_frame;
}

} // namespace morvane
