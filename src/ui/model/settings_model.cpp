/*
 * Decides the settings row's source label, selected folder, default-folder offer and widths.
 * Online mode takes precedence over a remembered folder, so no folder is then marked as selected.
 */
#include "ui/model/settings_model.h"

#include "base/path_rules.h"
#include "base/system_folders.h"

#include <algorithm>

namespace morvane::ui {

std::string source_face(const App& app) {
    if (app.online) {
        return online_source_label;
    }
    if (app.source_dir) {
        return path_text(*app.source_dir);
    }
    return "aucune (choisir un dossier Morvane Tools)";
}

bool is_selected_source(const App& app, const std::filesystem::path& folder) {
    return !app.online && app.source_dir && same_path(*app.source_dir, folder);
}

bool offers_default_install_folder(const std::filesystem::path& install_dir) {
    return !same_path(install_dir, default_install_dir());
}

SettingsRowWidths settings_row_widths(float available, float fixed, float install_path_wanted) {
    constexpr float path_kept = 240.0f, combo_kept = 120.0f;
    const float space = std::max(0.0f, available - fixed);
    const float wanted = std::max(0.0f, install_path_wanted);
    // The path's share is set aside first, then the list takes the rest within its limits. With
    // 600 points of space and a path wanting 400, the list gets 360 and the path 240; with 200
    // points, each gets 100.
    const float combo = std::min(combo_width, std::max(space - std::min(wanted, path_kept),
                                                       std::min(combo_kept, space / 2)));
    return {combo, std::max(0.0f, std::min(wanted, space - combo))};
}

} // namespace morvane::ui
