/*
 * Keeps one folder per bundle identifier in the cache, for an app's copy made before it can be put
 * in place. The preparing function readies the folder and gives the path to write to, the lookup
 * trusts only what the bundle found there says of itself, and the removal clears the folder. All
 * of them build the path from the same identifier and name, and nothing is held in memory between
 * calls.
 */
#include "install/fetched_ahead.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "base/system_errors.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "install/trash.h"

#include <sys/stat.h>

namespace morvane {
namespace {

// The identifier becomes a path component, so one that is not a plain file name gets no folder at
// all.
std::optional<fs::path> folder_of(const std::string& bundle_id, const RunScope& scope) {
    if (!is_safe_file_name(bundle_id)) {
        return std::nullopt;
    }
    return fetched_ahead_dir(scope) / bundle_id;
}

} // namespace

fs::path fetched_ahead_dir(const RunScope& scope) {
    // The superuser's worker reads the system's copies; the privileged part makes them.
    return cache_dir(scope.by_worker ? RunScope::system() : scope) / "en attente";
}

Result<fs::path> prepare_fetched_ahead(const std::string& bundle_id, const std::string& name,
                                       const RunScope& scope) {
    const std::optional<fs::path> folder = folder_of(bundle_id, scope);
    if (!folder || !is_safe_file_name(name + ".app")) {
        // Names whichever of the two was refused: without a folder, it was the identifier.
        return Fail{refused_name_text(folder ? name : bundle_id)};
    }
    // The path alone: the worker creates nothing in the system's cache.
    if (scope.by_worker) {
        return *folder / (name + ".app");
    }
    if (scope.for_the_system()) {
        if (const Result<Descriptor> made = open_protected_folder(*folder, true); !made) {
            return Fail{"copie préparée : " + made.error()};
        }
    } else {
        std::error_code error;
        // A folder already there is no error, so preparing twice is fine.
        fs::create_directories(*folder, error);
        if (error) {
            return Fail{"copie préparée : " + system_error_text(error.value())};
        }
        ::chmod(folder->c_str(), 0700);
    }
    return *folder / (name + ".app");
}

std::optional<fs::path> fetched_ahead_copy(const std::string& bundle_id, const std::string& name,
                                           const std::string& version, const RunScope& scope) {
    const std::optional<fs::path> folder = folder_of(bundle_id, scope);
    if (!folder || !is_safe_file_name(name + ".app")) {
        return std::nullopt;
    }
    const fs::path copy = *folder / (name + ".app");
    // The path proves nothing of the version: a waiting 2.2 gives nothing when 2.3 is asked for.
    const std::optional<BundleInfo> info = read_bundle_info(copy);
    if (!info || info->bundle_id != bundle_id || info->version != version) {
        return std::nullopt;
    }
    return copy;
}

void drop_fetched_ahead(const std::string& bundle_id, const RunScope& scope) {
    if (scope.by_worker) {
        ask_agent_done(AgentRequest::DropAhead, bundle_id);
        return;
    }
    if (const std::optional<fs::path> folder = folder_of(bundle_id, scope)) {
        // The whole folder goes, whatever version or name it holds.
        remove_quietly(*folder);
    }
}

} // namespace morvane
