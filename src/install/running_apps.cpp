/*
 * Answers, from process lists the caller supplies, whether a program is running, which app bundles
 * are in use and by which users. One check goes by process names and command lines; the others go
 * by the paths of the programs a process runs, and the run's scope decides whose processes count.
 * The installed apps are tested one at a time against the list, while a search by identifier first
 * collects the bundles in use, then goes over the processes again to find their users. Nothing is
 * kept between calls, so an answer is only as fresh as the list passed in.
 */
#include "install/running_apps.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/bundle.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace morvane {

bool runs_among(const std::string& executable, const std::vector<platform::OwnProcess>& processes) {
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
        // A name within the limit can only match whole, above. For a longer one, with a limit of
        // 4, "Notes" gives the start "Note", and a process named "Note" goes on to the argument
        // check. The test is starts_with, not equality, because a name cut inside a character
        // keeps stray bytes after the start.
        if (executable.size() <= kept || !process.name.starts_with(start)) {
            continue;
        }
        // Several long names can share the kept part, so an argument's last path component must
        // equal the full name.
        for (const std::string& argument : process.arguments) {
            if (std::filesystem::path(argument).filename() == executable) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// An empty list also stands for a request that failed.
std::vector<unsigned> users_told_by_front(const std::filesystem::path& bundle) {
    const Result<AgentReply> reply = ask_agent(AgentRequest::OpenBy, bundle.native());
    std::vector<unsigned> users;
    if (!reply) {
        return users;
    }
    for (const std::string_view word : split_text(reply->text, ",")) {
        unsigned uid = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), uid);
        // The whole word must be a number that fits: "501" is kept, while "501x" stops before its
        // end and an overflowing value sets the error, so both are dropped.
        if (error == std::errc() && end == word.data() + word.size() && !word.empty()) {
            users.push_back(uid);
        }
    }
    return users;
}

} // namespace

std::vector<unsigned> users_running_inside(const std::filesystem::path& bundle,
                                           const std::vector<platform::RunningProgram>& running,
                                           const RunScope& scope) {
    // The superuser's worker sees only its own processes: the privileged part looks for it.
    if (scope.by_worker) {
        return users_told_by_front(bundle);
    }
    // The system gives the programs' resolved paths: so is the bundle's.
    std::error_code error;
    // The weak form also resolves a path whose last parts do not exist; on an error it returns an
    // empty path, hence the fallback to the path as given.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(bundle, error);
    if (error) {
        resolved = bundle;
    }
    // The superuser's agent answers for every user's apps; anyone else for their own.
    const bool every_user = scope.for_the_system();
    const unsigned me = ::geteuid();
    std::vector<unsigned> users;
    for (const platform::RunningProgram& process : running) {
        // Skipping users already found keeps each id once, in the order first met.
        if ((!every_user && process.uid != me) ||
            std::find(users.begin(), users.end(), process.uid) != users.end()) {
            continue;
        }
        for (const std::filesystem::path& program : process.programs) {
            // The program must lie strictly below the bundle, as "A.app/Contents/MacOS/A" does; a
            // path equal to the bundle does not count.
            if (path_starts_with(program, resolved) && !same_path(program, resolved)) {
                users.push_back(process.uid);
                break;
            }
        }
    }
    return users;
}

namespace {

// Whether the user's processes count: the superuser's agent answers for every user's apps,
// anyone else for their own.
bool counted(const platform::RunningProgram& process, const RunScope& scope) {
    return scope.for_the_system() || process.uid == ::geteuid();
}

// Calls `each` with every bundle (a folder named "….app") a program of the process lies in.
template <class Each> void bundles_of(const platform::RunningProgram& process, Each each) {
    for (const std::filesystem::path& program : process.programs) {
        // Walks up from the program's folder, so a helper in
        // "/Applications/A.app/Contents/B.app/Contents/MacOS/B" yields B.app, then A.app. The root
        // has no relative path and is its own parent: without that condition the loop would never
        // end.
        for (std::filesystem::path folder = program.parent_path(); folder.has_relative_path();
             folder = folder.parent_path()) {
            if (file_extension(folder) == "app") {
                each(folder);
            }
        }
    }
}

} // namespace

RunningBundles running_bundles(const std::vector<platform::RunningProgram>& running,
                               const RunScope& scope) {
    // Each bundle read once, however many processes run from it.
    std::unordered_map<std::string, std::optional<std::string>> identifiers;
    RunningBundles bundles;
    for (const platform::RunningProgram& process : running) {
        if (!counted(process, scope)) {
            continue;
        }
        bundles_of(process, [&](const std::filesystem::path& bundle) {
            // The path is entered before its information is read, so a bundle that cannot be read
            // is not tried again for the next process.
            auto [known, added] = identifiers.try_emplace(bundle.native());
            if (!added) {
                return;
            }
            if (const std::optional<BundleInfo> info = read_bundle_info(bundle)) {
                known->second = info->bundle_id;
                // Copies at different paths that share an identifier gather in one list.
                bundles[info->bundle_id].push_back(bundle);
            }
        });
    }
    return bundles;
}

RunningCopies running_copies(const std::string& bundle_id,
                             const std::vector<platform::RunningProgram>& running,
                             const RunScope& scope) {
    RunningCopies copies;
    const RunningBundles bundles = running_bundles(running, scope);
    const auto found = bundles.find(bundle_id);
    if (found == bundles.end()) {
        return copies;
    }
    copies.bundles = found->second;
    for (const platform::RunningProgram& process : running) {
        if (!counted(process, scope) || std::find(copies.users.begin(), copies.users.end(),
                                                  process.uid) != copies.users.end()) {
            continue;
        }
        bool inside = false;
        // Both passes get their paths from bundles_of on the same list, so plain equality finds
        // them again. The walk cannot be stopped early, so the flag keeps a match found at an
        // inner bundle while the outer ones are visited.
        bundles_of(process, [&](const std::filesystem::path& bundle) {
            inside = inside || std::find(copies.bundles.begin(), copies.bundles.end(), bundle) !=
                                   copies.bundles.end();
        });
        if (inside) {
            copies.users.push_back(process.uid);
        }
    }
    return copies;
}

std::unordered_set<std::string> open_apps(const InstalledMap& installed,
                                          const std::vector<platform::RunningProgram>& running,
                                          const RunScope& scope) {
    std::unordered_set<std::string> open;
    for (const auto& [bundle_id, copy] : installed) {
        // Each copy is judged by its own installed path, so another copy with the same identifier
        // running elsewhere does not mark it open.
        if (!users_running_inside(copy.path, running, scope).empty()) {
            open.insert(bundle_id);
        }
    }
    return open;
}

} // namespace morvane
