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

using namespace morvane;

int main() {
#ifdef MORVANE_TEST_SEAMS
    // Only the tests' own build of the window: the test's server and key, as the tests set them
    // for the code they run themselves. The launcher that ships reads no such variable.
    const char* server = std::getenv("MORVANE_TEST_SERVER");
    const char* key = std::getenv("MORVANE_TEST_PUBLISHER_KEY");
    if (server && key) {
        set_server_settings({server, key});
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
    ui::run_window(app, *window, renderer);
    // Tasks may still be running: the process ends without tearing down what they use.
    end_process_now(0);
}
