#pragma once

#include "base/result.h"
#include "enligne/archive_check.h"

#include <filesystem>

namespace morvane {

// Judges what an unpacker wrote into `folder` from an archive of these figures, before anything
// else reads it. Walks the tree without following links and refuses (with the reason, for the
// developer): a symbolic link at the top (no app is one), or one that is absolute or leads out
// of the top-level item that holds it, even through other links; a file with another hard link
// outside the tree; a device, FIFO or socket; a set-user-ID or set-group-ID file; more items or
// bytes than `unpacked_entries_limit` and `unpacked_bytes_limit` allow; folders nested deeper
// than any app does.
Status check_unpacked_tree(const std::filesystem::path& folder, const ArchiveFigures& figures);

} // namespace morvane
