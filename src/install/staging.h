#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>

// The hidden folder beside an install's destination where the new copy is made and judged before
// it is put in place. The install folder may be shared with other users (a sticky folder in
// /Users/Shared): the staging folder gets a name nobody can guess, is made by this user alone,
// and is open to no one else.
namespace morvane {

namespace fs = std::filesystem;

// Makes a new staging folder for the app `name` in `folder`: ".{name}.app.morvane-" and six
// random characters, mode 0700, created only if nothing is at that name. The operating system's
// text on failure.
Result<fs::path> make_staging_folder(const fs::path& folder, const std::string& name);

// Staging folders that earlier installs of `name` left in `folder` (killed, or cut short): each
// holds a half-made new copy, or the old copy that a swap put there and that never reached the
// Trash, under `destination_name`. That copy goes to the Trash, as every replaced copy does, and
// the folder goes. A leftover that is a link, or that this user does not own, is someone else's:
// it is logged and left alone, never followed nor moved.
void clear_leftover_staging(const fs::path& folder, const std::string& name,
                            const std::string& destination_name);

// Makes the staged copy this user's alone to change: every item of it is this user's, and group
// and other write permissions, and set-user-ID and set-group-ID bits, are cleared on every file
// and folder of it (links are not followed). Refuses a copy that is not a real folder; the
// operating system's text on other failures.
Status seal_staged_copy(const fs::path& copy);

} // namespace morvane
