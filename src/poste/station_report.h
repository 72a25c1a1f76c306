#pragma once

#include "app/station_report_file.h"
#include "base/result.h"
#include "poste/station.h"

#include <filesystem>
#include <string>

// The station's record for the administrator ("rapport" of gere.json, on a shared volume, say):
// after each run, one JSON file per station, named after its host, so that every Mac of the
// studio is seen in one folder.
namespace morvane::poste {

namespace fs = std::filesystem;

// Writes "<identity>.json" into the folder: the host's name and the station's identity, its
// ring, the time, the launcher's version, who ran the tool, its source and install folder, and
// each installed app's version and place, the version offered, whether an update waits or was
// deferred, its pin, whether its version was withdrawn, and the last outcome of an action on
// it, as write_report_file writes it.
Status write_station_report(const Station& station, const fs::path& folder);

// The record written where gere.json says, after every run that may have changed it; a failure
// is logged and said, and changes no exit status.
void leave_station_report(const Station& station);

} // namespace morvane::poste
