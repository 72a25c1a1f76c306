#pragma once

#include "base/result.h"
#include "install/open_app_rule.h"

#include <filesystem>
#include <optional>
#include <string>

// The copy an update by the station tool replaced, kept so that an administrator can put it back
// ("revenir"): the last one per app, in the tool's "versions précédentes" folder, beside its
// settings; the one kept before goes to the Trash. The window's replaced copies go to the Trash.
namespace morvane {

namespace fs = std::filesystem;

// Beside the settings of whose run it is: the system's, or the user's.
fs::path previous_versions_dir(const RunScope& scope);

// The kept copy of the app, if there is one.
std::optional<fs::path> kept_previous_version(const std::string& bundle_id, const RunScope& scope);

// Moves the replaced copy `name` of the open folder (shown as `shown`) to the app's kept place,
// the copy kept before to the Trash. Across volumes, or when it cannot be kept, the replaced copy
// goes to the Trash instead, and the log says why.
Status keep_previous_version(int folder, const std::string& name, const fs::path& shown,
                             const std::string& bundle_id, const RunScope& scope);

// Puts the kept copy back in place of the installed one (which goes to the Trash), by the road of
// every install: copied into a staging folder, judged, the open app dealt with by the rule, the
// app's lock held. The kept copy goes once it is back in place.
Result<fs::path> restore_previous_version(const std::string& name, const std::string& bundle_id,
                                          const fs::path& installed_path,
                                          const OpenAppRule& open_app, const RunScope& scope);

} // namespace morvane
