#pragma once

#include "app/run_scope.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// The place for an item in the Trash folder: its own name, or when that is taken
// "{name without .app} {n}.app" with the first free n from 2.
fs::path free_trash_place(const fs::path& trash, const std::string& item_name);

// Moves a bundle to the Trash. The launcher never deletes an app; this is how it lets one go.
Status move_to_trash(const fs::path& bundle, const RunScope& scope);

// The same for the item `name` of an open folder (shown as `shown`): renamed from that folder
// into the Trash when the Trash is on the same volume. Otherwise a user's item goes through the
// Finder, and the system's (the superuser's run for the whole Mac) is copied into the system's
// Trash, then removed.
Status move_to_trash_at(int folder, const std::string& name, const fs::path& shown,
                        const RunScope& scope);

// The system's Trash keeps what it was given for a week: what is older goes for good.
inline constexpr std::chrono::hours system_trash_keeps{7 * 24};
void empty_system_trash(std::int64_t now_unix_seconds);

// The text for a name from outside that cannot be used as a file name.
std::string refused_name_text(const std::string& name);

} // namespace morvane
