#include "install/uninstall.h"

#include "install/trash.h"

namespace morvane {

UninstallOutcome uninstall_app(const std::filesystem::path& installed_path,
                               const std::string& name) {
    const Status trashed = move_to_trash(installed_path);
    return trashed ? UninstallOutcome{true, name + " est dans la Corbeille."}
                   : UninstallOutcome{false, name + " : " + trashed.error()};
}

} // namespace morvane
