#pragma once

#include "app/run_scope.h"
#include "catalogue/app_entry.h"

#include <filesystem>
#include <optional>
#include <string_view>

// Parts of an archive downloaded whole, kept between two attempts at installing one app, so that
// an install cut short (by the network, or a kill) is taken up again with only the parts it
// lacks. Each app has its own folder, and each part is named after its SHA-256: a file is only
// ever reused for a part whose digest it bears, and it is verified again as it is used (a part
// found wrong as it arrives is not kept).
namespace morvane {

namespace fs = std::filesystem;

// The folder of an app's kept parts, in the online cache of whose run it is.
fs::path kept_parts_dir(std::string_view bundle_id, const RunScope& scope);

// Removes from the folder everything that is not a part of `archive` (parts of other versions,
// anything unexpected).
void drop_stale_parts(const fs::path& folder, const FileManifest& archive);

// The kept copy of a part, when there is one.
std::optional<fs::path> kept_part(const fs::path& folder, const FileManifest& part);

// Moves a part's file into the folder; when that cannot be done, the file is removed.
void keep_part(const fs::path& folder, const fs::path& file, const FileManifest& part);

} // namespace morvane
