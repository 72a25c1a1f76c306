#pragma once

#include "app/run_scope.h"
#include "catalogue/installed.h"
#include "platform/platform.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Which installed apps are open, from one look at the user's processes: what the cards say
// ("ouverte"), and what an update asks before it quits an app.
namespace morvane {

// Whether the program `executable` runs among the processes, matched as the install's own check
// matches it: by its whole name, or, for a name longer than the system keeps, by the part kept
// and a command line that runs a program of that name.
bool runs_among(const std::string& executable, const std::vector<platform::OwnProcess>& processes);

// The users (their ids, each once) whose processes run a program from inside the bundle, matched
// by the program's path: the superuser's run for the whole Mac sees every user's processes, a
// user's own run only theirs.
std::vector<unsigned> users_running_inside(const std::filesystem::path& bundle,
                                           const std::vector<platform::RunningProgram>& running,
                                           const RunScope& scope);

// The bundles that processes run a program from inside, wherever they lie, by their identifier
// (from each bundle's Info.plist), among the processes users_running_inside counts: the copies
// that asking an app to quit by its identifier would end. A process that has ended (a zombie)
// runs nothing.
using RunningBundles = std::unordered_map<std::string, std::vector<std::filesystem::path>>;
RunningBundles running_bundles(const std::vector<platform::RunningProgram>& running,
                               const RunScope& scope);

// The same for one identifier, with whose processes they are: each bundle once, each user once.
struct RunningCopies {
    std::vector<std::filesystem::path> bundles;
    std::vector<unsigned> users;
};
RunningCopies running_copies(const std::string& bundle_id,
                             const std::vector<platform::RunningProgram>& running,
                             const RunScope& scope);

// The bundle identifiers of the installed apps that a process runs a program from inside, by
// the program's path (a program of the same name elsewhere does not count), among the processes
// users_running_inside counts.
std::unordered_set<std::string> open_apps(const InstalledMap& installed,
                                          const std::vector<platform::RunningProgram>& running,
                                          const RunScope& scope);

} // namespace morvane
