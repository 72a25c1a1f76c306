/*
 * Moves an installed bundle to the Trash under the app's lock and turns the result into one
 * sentence for the user, logging only a success.
 */
#include "install/uninstall.h"

#include "app/log.h"
#include "base/path_rules.h"
#include "install/app_lock.h"
#include "install/trash.h"

namespace morvane {

UninstallOutcome uninstall_app(const std::filesystem::path& installed_path, const std::string& name,
                               const std::string& bundle_id, const RunScope& scope) {
    const fs::path folder = parent_folder(installed_path).value_or(fs::path("/"));
    const Status trashed = while_locked(name, bundle_id, folder, scope, [&]() -> Status {
        return move_to_trash(installed_path, scope);
    });
    if (!trashed) {
        // The lock's own texts name the app already.
        const bool about_the_lock = trashed.error().starts_with(name + " : ");
        // The name is put in front only when missing, so that a lock error does not read "Outil :
        // Outil : …".
        return {false, about_the_lock ? trashed.error() : name + " : " + trashed.error()};
    }
    log_line("désinstallé : " + path_text(installed_path) + " → Corbeille");
    return {true, name + " est dans la Corbeille."};
}

} // namespace morvane
