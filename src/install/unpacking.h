#pragma once

#include "base/result.h"
#include "enligne/contenus/file_tree.h"
#include "install/install_pipeline.h"

#include <filesystem>
#include <optional>
#include <string>

// A downloaded archive unpacked into an install's staging folder, and judged before anything
// reads what it holds.
namespace morvane {

inline constexpr const char* unreadable_archive_text = "Archive illisible (ditto).";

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
