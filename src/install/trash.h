#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// The place for an item in the Trash folder: its own name, or when that is taken
// "{name without .app} {n}.app" with the first free n from 2.
fs::path free_trash_place(const fs::path& trash, const std::string& item_name);

// Moves a bundle to the user's Trash: by a rename when the Trash is on the same volume, else
// through the Finder. The launcher never deletes an app; this is how it lets one go.
Status move_to_trash(const fs::path& bundle);

// The text for a name from outside that cannot be used as a file name.
std::string refused_name_text(const std::string& name);

} // namespace morvane
