/*
 * Resolves the source and the install folder in layers, the command line's choice replacing what
 * the settings and the administrator gave, without reporting a conflict.
 */
#include "poste/station_settings.h"

#include "catalogue/sources.h"

namespace morvane::poste {

StartupSettings station_settings(const StationChoice& choice, const ManagedSettings& managed,
                                 const RunScope& scope) {
    StartupSettings settings =
        apply_managed_settings(read_startup_settings(discover_sources(scope), scope), managed);
    if (choice.source) {
        // Both fields are set together, so a folder from the settings cannot remain beside an
        // online choice.
        settings.online = *choice.source == online_marker;
        settings.source_dir =
            settings.online ? std::nullopt : std::optional<fs::path>(fs::path(*choice.source));
    }
    if (choice.install_dir) {
        settings.install_dir = *choice.install_dir;
    }
    return settings;
}

} // namespace morvane::poste
