#pragma once

#include "app/app_state.h"

#include <filesystem>
#include <string>

// What the settings row shows, decided from the application state alone.
namespace morvane::ui {

inline constexpr const char* online_source_label = "En ligne — Morvane Cloud";

// The closed face of the source list.
std::string source_face(const App& app);

// Whether a folder of the list is the source in use.
bool is_selected_source(const App& app, const std::filesystem::path& folder);

// "Par défaut" is offered only when the install folder is not the default one.
bool offers_default_install_folder(const std::filesystem::path& install_dir);

} // namespace morvane::ui
