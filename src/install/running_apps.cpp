/*
 * Tells which apps are open from a process list that the caller has already collected. One way
 * matches a program's name, allowing for names the system shortens; the other matches the paths of
 * running programs against a bundle's folder. The set of open apps comes from repeating the path
 * test for each installed copy, so one list serves them all.
 */
#include "install/running_apps.h"

#include "app/paths.h"
#include "base/path_rules.h"
#include "base/text.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace morvane {

bool runs_among(const std::string& executable, const std::vector<platform::OwnProcess>& processes) {
    // Without this, an app whose executable is unknown could match a process that has an empty
    // name.
    if (executable.empty()) {
        return false;
    }
    const std::size_t kept = platform::process_name_limit();
    // The system may cut inside a character: the whole characters kept pick the candidates.
    const std::string_view start = utf8_prefix(executable, kept);
    for (const platform::OwnProcess& process : processes) {
        if (process.name == executable) {
            return true;
        }
        // A name that fits the limit is never cut, so the comparison above has settled it. With a
        // limit of 16, a 20-byte name goes on to the arguments only if the process name begins
        // with its first 16 bytes, or fewer when a character straddles the cut.
        if (executable.size() <= kept || !process.name.starts_with(start)) {
            continue;
        }
        for (const std::string& argument : process.arguments) {
            if (std::filesystem::path(argument).filename() == executable) {
                return true;
            }
        }
    }
    return false;
}

std::vector<unsigned> users_running_inside(const std::filesystem::path& bundle,
                                           const std::vector<platform::RunningProgram>& running) {
    // The system gives the programs' resolved paths: so is the bundle's.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(bundle, error);
    if (error) {
        resolved = bundle;
    }
    // The superuser's agent answers for every user's apps; anyone else for their own.
    const bool every_user = uses_system_folders();
    const unsigned me = ::geteuid();
    std::vector<unsigned> users;
    for (const platform::RunningProgram& process : running) {
        // Skipping a user already found keeps each id once in the result and saves the path tests.
        if ((!every_user && process.uid != me) ||
            std::find(users.begin(), users.end(), process.uid) != users.end()) {
            continue;
        }
        for (const std::filesystem::path& program : process.programs) {
            if (path_starts_with(program, resolved) && !same_path(program, resolved)) {
                users.push_back(process.uid);
                break;
            }
        }
    }
    return users;
}

std::unordered_set<std::string> open_apps(const InstalledMap& installed,
                                          const std::vector<platform::RunningProgram>& running) {
    std::unordered_set<std::string> open;
    for (const auto& [bundle_id, copy] : installed) {
        if (!users_running_inside(copy.path, running).empty()) {
            open.insert(bundle_id);
        }
    }
    return open;
}

} // namespace morvane
