#include "ui/model/settings_model.h"

#include "base/path_rules.h"
#include "base/system_folders.h"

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

} // namespace morvane::ui
