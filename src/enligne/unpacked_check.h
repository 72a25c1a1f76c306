#pragma once

#include "base/result.h"
#include "enligne/archive_check.h"

#include <cstdint>
#include <filesystem>
#include <limits>

namespace morvane {

// How much a tree may hold.
struct TreeLimits {
    std::uint64_t entries = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
};

// Judges the tree in `folder` (what an unpacker wrote, or a copy about to be put in place)
// before anything else reads it. Walks it without following links and refuses (with the
// reason, for the developer): a symbolic link at the top (no app is one), or one that is
// absolute or leads out of the top-level item that holds it, even through other links; a file
// with another hard link outside the tree; a device, FIFO or socket; a set-user-ID or
// set-group-ID file; more items or bytes than the limits allow; folders nested deeper than any
// app does.
// The walk goes from the folder's descriptor down, every folder opened from the one above it and
// never through a link: what is judged is what that descriptor holds, whatever becomes of the
// names above it.
Status check_tree(int folder, const TreeLimits& limits);
Status check_tree(const std::filesystem::path& folder, const TreeLimits& limits);

// The same for what was unpacked from an archive of these figures, within
// `unpacked_entries_limit` and `unpacked_bytes_limit`.
Status check_unpacked_tree(int folder, const ArchiveFigures& figures);
Status check_unpacked_tree(const std::filesystem::path& folder, const ArchiveFigures& figures);

} // namespace morvane
