#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

// The file of the station's report in the administrator's folder ("rapport" of gere.json, on a
// shared volume, say): one JSON file per station, named after it, so that every Mac of the studio
// is seen in one folder.
namespace morvane {

namespace fs = std::filesystem;

// "studio-03": the host's name, made a plain file name.
std::string station_name();

// What the report is named after: the Mac's hardware UUID (Linux: its machine-id), else its host
// name.
std::string station_identity_name();

// Writes `report` as "<identity>.json" into the folder, whole and at once, never through a link:
// the folder is reached without a link anyone but the superuser could have placed, the file is
// made under a name of its own, then put in place of the old one by a rename inside the folder
// held open.
Status write_report_file(const fs::path& folder, std::string_view report);

} // namespace morvane
