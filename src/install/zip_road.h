#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/download.h"
#include "install/install_pipeline.h"

#include <filesystem>
#include <string>

// The road of an online install through the app's zip archive: downloaded (whole or by parts)
// into the work folder, judged, then unpacked straight into the staging folder beside the
// destination, where it is judged again before anything reads it.
namespace morvane {

inline constexpr const char* unreadable_archive_text = "Archive illisible (ditto).";

// Downloads and checks "app.zip" into `work`; verified parts wait in `kept_parts` for a retry.
Status fetch_archive(const AppEntry& entry, const fs::path& work, const DownloadProgress& progress,
                     const fs::path& kept_parts, const Cancellation& cancel = {});

// A stager that unpacks the downloaded archive (`zip`) into the staging folder and keeps the
// app of `bundle_id` found at its top under the copy's name.
//
// In the superuser's run the unpacker runs as the transfer account, into a folder of that
// account's inside the staging folder, from the archive handed to it as a descriptor; the app
// is then copied out of it into the superuser's own (only what that account could read, no link
// followed) and that copy is judged, and checked against the version's signed file list when
// it came with the archive: what the unpacker made is never installed as it made it.
Stager unpacking_stager(const fs::path& zip, const std::string& bundle_id,
                        std::optional<FileTree> list = std::nullopt);

} // namespace morvane
