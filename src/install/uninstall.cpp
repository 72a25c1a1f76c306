#include "install/uninstall.h"

#include "install/app_lock.h"
#include "install/trash.h"

namespace morvane {

UninstallOutcome uninstall_app(const std::filesystem::path& installed_path, const std::string& name,
                               const std::string& bundle_id) {
    const std::optional<AppLock> lock = AppLock::take(bundle_id);
    if (!lock) {
        return {false, busy_elsewhere_text(name)};
    }
    const Status trashed = move_to_trash(installed_path);
    return trashed ? UninstallOutcome{true, name + " est dans la Corbeille."}
                   : UninstallOutcome{false, name + " : " + trashed.error()};
}

} // namespace morvane
