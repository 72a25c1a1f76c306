#pragma once

#include "app/managed_settings.h"
#include "app/run_scope.h"
#include "app/settings.h"
#include "poste/station.h"

// Where a run's source and install folder come from: the run's settings (a user's own, none for
// the superuser's), what the administrator fixes, then the command line's choice. Read alike by
// the station and by the superuser's front, which decides from it.
namespace morvane::poste {

StartupSettings station_settings(const StationChoice& choice, const ManagedSettings& managed,
                                 const RunScope& scope);

} // namespace morvane::poste
