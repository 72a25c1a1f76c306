// Morvane Launcher: installs and keeps up to date the apps of the Morvane Tools suite.
#include "app/crash_hook.h"
#include "app/launcher_version.h"
#include "app/log.h"
#include "app/process_end.h"
#include "app/window/build_app.h"
#include "app/window/startup.h"
#include "base/embedded_data.h"
#include "enligne/server.h"
#include "platform/platform.h"
#include "ui/model/main_window_model.h"
#include "ui/native/gl_renderer.h"
#include "ui/native/glfw_window.h"
#include "ui/native/window_loop.h"

#include <cstdlib>

#ifdef MORVANE_TEST_SEAMS
#include "base/system_folders.h"

#include <chrono>
#include <cstdio>
#include <thread>
#endif

using namespace morvane;

#ifdef MORVANE_TEST_SEAMS
namespace {

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The benches' click: presses the control `key` ("Installer##<identifier>") until its task
// starts, then prints when the task started and when it ended, in nanoseconds of the
// monotonic clock: "tache <ns>", then "fin <ns> <fait|echec>".
void press_and_time(const Shared<TaskMap>& tasks, std::string key) {
    const std::string bundle_id = key.substr(key.find("##") + 2);
    std::thread([tasks, key = std::move(key), bundle_id] {
        auto next_press = std::chrono::steady_clock::now();
        bool started = false;
        for (;;) {
            const std::optional<TaskMessage> task = task_of(tasks, bundle_id);
            if (!started && task && task->is_running()) {
                started = true;
                std::printf("tache %lld\n", static_cast<long long>(monotonic_ns()));
                std::fflush(stdout);
            }
            // Its end: a failure, or done (which the window may collect before it is seen).
            if (started && (!task || !task->is_running())) {
                const bool done = !task || task->kind != TaskMessage::Kind::Failed;
                std::printf("fin %lld %s\n", static_cast<long long>(monotonic_ns()),
                            done ? "fait" : "echec");
                std::fflush(stdout);
                return;
            }
            if (!started && std::chrono::steady_clock::now() >= next_press) {
                ui::post_press(key);
                next_press += std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
}

} // namespace
#endif

int main() {
#ifdef MORVANE_TEST_SEAMS
    // Only the tests' own build of the window: the test's server and key, as the tests set them
    // for the code they run themselves. The launcher that ships reads no such variable.
    const char* server = std::getenv("MORVANE_TEST_SERVER");
    const char* key = std::getenv("MORVANE_TEST_PUBLISHER_KEY");
    if (server && key) {
        set_server_settings({server, key});
    }
    if (const char* root = std::getenv("MORVANE_TEST_SYSTEM_ROOT"); root && *root) {
        set_system_root(root);
    }
#endif
    // The log says the window acted, and for whom: the station tool writes the same log.
    set_log_actor("fenêtre");
    install_crash_hook();
    log_line(start_banner());
    fill_icon_registry({embedded::icon_light_png(), embedded::icon_dark_png()});
    const IconTheme start_theme = detect_dark_appearance() ? IconTheme::Dark : IconTheme::Light;

    const std::unique_ptr<ui::GlfwWindow> window =
        ui::GlfwWindow::open("Morvane Launcher", 1240, 820);
    if (!window) {
        return 1;
    }
    platform::set_dock_icon_handler([&window](std::string_view png) { window->set_icon(png); });
    platform::set_update_badge_handler(
        [&window](std::size_t updates) { window->set_title(ui::window_title(updates)); });
    apply_icon_theme(start_theme);
    ui::GlRenderer renderer(
        [&window] { window->swap(); },
        [&window](int& width, int& height) { window->framebuffer_size(width, height); });

    App app = build_app(ui::GlfwWindow::wake, window->follow_scale().pixels_per_point);
    app.textures = renderer.texture_store();
#ifdef MORVANE_TEST_SEAMS
    if (const char* press = std::getenv("MORVANE_TEST_PRESS"); press && *press) {
        press_and_time(app.tasks, press);
    }
#endif
    ui::run_window(app, *window, renderer);
    // Tasks may still be running: the process ends without tearing down what they use.
    end_process_now(0);
}
