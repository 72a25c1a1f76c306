#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/download.h"
#include "install/install_pipeline.h"
#include "install/unpacking.h"

#include <filesystem>
#include <string>

// The road of an online install through the app's zip archive: downloaded (whole or by parts)
// into the work folder, judged, then unpacked straight into the staging folder beside the
// destination, where it is judged again before anything reads it.
namespace morvane {

// Downloads and checks "app.zip" into `work`; verified parts wait in `kept_parts` for a retry.
Status fetch_archive(const AppEntry& entry, const fs::path& work, const DownloadProgress& progress,
                     const fs::path& kept_parts, const Cancellation& cancel = {});

} // namespace morvane
