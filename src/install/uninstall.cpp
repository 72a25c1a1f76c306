#include "install/uninstall.h"

#include "catalogue/installed.h"
#include "install/trash.h"

namespace morvane {

void confirm_uninstall(App& app, const std::filesystem::path& installed_path,
                       const std::string& name) {
    const Status trashed = move_to_trash(installed_path);
    app.status = trashed ? StatusLine{true, name + " est dans la Corbeille."}
                         : StatusLine{false, name + " : " + trashed.error()};
    app.pending_uninstall.reset();
    app.installed = scan_installed_apps(app.install_dir);
}

} // namespace morvane
