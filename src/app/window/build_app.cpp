#include "app/window/build_app.h"

#include "app/paths.h"
#include "app/settings.h"
#include "app/window/catalogue_actions.h"
#include "catalogue/sources.h"
#include "enligne/mirror.h"
#include "install/install_pipeline.h"
#include "ui/fonts.h"

#include <imgui/imgui.h>

namespace morvane {
namespace {

// The font that supplies the glyphs the interface fonts lack: the first candidate that can be
// read whole and is a font the toolkit can load.
std::optional<ui::FontBytes> fallback_font() {
    return ui::first_usable_font({
        "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
        "/Library/Fonts/Arial Unicode.ttf",
        "/System/Library/Fonts/Apple Symbols.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    });
}

} // namespace

App build_app(RepaintRequest repaint, float font_scale) {
    ImGui::StyleColorsDark();
    ui::build_fonts(fallback_font(), font_scale);

    App app;
    app.repaint = std::move(repaint);
    app.sources = discover_sources(RunScope::user());
    app.managed = read_managed_settings();
    set_mirror_base_url(app.managed.mirror.value_or(""), RunScope::user());
    const StartupSettings settings =
        apply_managed_settings(read_startup_settings(app.sources, RunScope::user()), app.managed);
    app.source_dir = settings.source_dir;
    app.online = settings.online;
    app.install_dir = settings.install_dir;
    app.source_chosen = settings.source_chosen;

    // The administrator's install folder is the agent's to write in, never a user's window.
    if (!app.managed.updates_by_administrator) {
        set_suite_folder_icon(app.install_dir);
    }
    set_suite_folder_icon(personal_suite_dir());

    std::error_code error;
    app.dev_folder_present = fs::is_directory(developer_dir(), error);
    refresh_entries(app);
    return app;
}

} // namespace morvane
