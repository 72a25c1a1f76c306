#pragma once

#include "app/window/app_state.h"

#include <filesystem>
#include <string>

// What the settings row shows, decided from the application state alone.
namespace morvane::ui {

inline constexpr const char* online_source_label = "En ligne — Morvane Cloud";
inline constexpr const char* show_log_label = "Afficher le journal";
inline constexpr const char* managed_tooltip = "Fixé par l'administrateur de ce poste";

// The closed face of the source list.
std::string source_face(const App& app);

// Whether a folder of the list is the source in use.
bool is_selected_source(const App& app, const std::filesystem::path& folder);

// "Par défaut" is offered only when the install folder is not the default one.
bool offers_default_install_folder(const std::filesystem::path& install_dir);

// The widths that give way on the settings row: the source list (520 points when there is room)
// and the install path. `available` is the row's width, `fixed` what its labels, buttons and
// gaps take, `install_path_wanted` the width of the whole install path. The path keeps up to
// 240 points (the default folder whole) before the list shrinks below 520; far below the
// smallest window both share what is left, so the row never runs past the window's edge.
struct SettingsRowWidths {
    float combo = 0;
    float install_path = 0;
};
inline constexpr float combo_width = 520.0f;
SettingsRowWidths settings_row_widths(float available, float fixed, float install_path_wanted);

} // namespace morvane::ui
