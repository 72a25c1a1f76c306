#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

// The station tool run by the superuser, as a management agent runs it.
namespace morvane::poste {

namespace fs = std::filesystem;

// `--utilisateur NOM`: the superuser becomes that user for the whole run, before anything is
// read (its groups, then its group, then its id; HOME from the user database, or `home` when
// given), so that everything else is that user's own run.
// When the front made the switch before it started the whole tool, the whole tool finds the run
// that user's already (the variable names the user it became) and changes nothing.
Status become_user(const std::string& name, const std::optional<fs::path>& home = std::nullopt);
inline constexpr const char* became_user_variable = "MORVANE_UTILISATEUR_DEVENU";

// `--utilisateur NOM` as the command line gives it: become_user with the user database's home
// (the tests' build: the home its tests give).
Status become_named_user(const std::string& name);

// The superuser's run keeps to the system's folders, each of which must be its alone before
// anything is touched: its cache, its settings and its log folders (made when missing), and the
// install folder (and /Applications, for the launcher) as far as they exist. Otherwise why not,
// naming the folder and its owner.
Status check_superusers_folders(const fs::path& install_dir);

} // namespace morvane::poste
