/*
 * Keeps the copy an install replaced in a folder named after the app's identifier, finds it again,
 * and puts it back through the staged install. The work on that folder goes through kept_folder,
 * which gives it open, so that entries are listed, renamed and removed relative to a descriptor.
 * Keeping asks for the folder to be made; looking up and restoring do not, so a mere query leaves
 * no empty folder behind. Restoring holds the app's lock while it stages a duplicate, installs it
 * and removes the kept copy.
 */
#include "install/previous_versions.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "catalogue/app_entry.h"
#include "install/app_lock.h"
#include "install/install_pipeline.h"
#include "install/staging.h"
#include "install/tools.h"
#include "install/trash.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace morvane {
namespace {

// The app's folder of kept copies, made when missing: the superuser's alone, or this user's.
Result<Descriptor> kept_folder(const std::string& bundle_id, bool create, const RunScope& scope) {
    // The identifier is used below as a folder name, so it is judged before anything is made or
    // opened with it.
    if (!is_safe_file_name(bundle_id)) {
        return Fail{refused_name_text(bundle_id)};
    }
    const fs::path kept = previous_versions_dir(scope);
    Result<Descriptor> top = Fail{""};
    if (scope.for_the_system()) {
        top = open_protected_folder(kept, create);
    } else {
        // A failure to make the folder is not read here: open_folder then fails and gives the
        // reason.
        std::error_code ignored;
        if (create) {
            fs::create_directories(kept, ignored);
        }
        top = open_folder(kept);
    }
    if (!top) {
        return top;
    }
    // EEXIST is the usual case from the second kept copy on. It is also what a plain file of that
    // name gives, which is why the opening below still has to succeed.
    if (create && ::mkdirat(top->get(), bundle_id.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fail{system_error_text(errno)};
    }
    return open_folder_at(top->get(), bundle_id);
}

} // namespace

fs::path previous_versions_dir(const RunScope& scope) {
    return settings_dir(scope) / "versions précédentes";
}

std::optional<fs::path> kept_previous_version(const std::string& bundle_id, const RunScope& scope) {
    const Result<Descriptor> folder = kept_folder(bundle_id, false, scope);
    // A folder that is missing and one that cannot be opened both count as no kept copy.
    if (!folder) {
        return std::nullopt;
    }
    for (const std::string& name : list_folder_at(folder->get())) {
        const std::optional<struct stat> info = status_at(folder->get(), name);
        if (name_extension(name) == "app" && info && S_ISDIR(info->st_mode)) {
            return previous_versions_dir(scope) / bundle_id / name;
        }
    }
    return std::nullopt;
}

Status keep_previous_version(int folder, const std::string& name, const fs::path& shown,
                             const std::string& bundle_id, const RunScope& scope) {
    const Result<Descriptor> kept = kept_folder(bundle_id, true, scope);
    if (kept) {
        // Emptied first: renameat cannot replace a folder that still holds something, and the
        // older copy often bears the same name. If that one could not be moved away, the rename
        // fails and the new copy takes the way out below.
        for (const std::string& older : list_folder_at(kept->get())) {
            move_to_trash_at(kept->get(), older, previous_versions_dir(scope) / bundle_id / older,
                             scope);
        }
        if (::renameat(folder, name.c_str(), kept->get(), name.c_str()) == 0) {
            return success();
        }
    }
    // With the folder open, errno is still the one renameat left, so it is read before log_line
    // can change it.
    const std::string why = kept ? system_error_text(errno) : kept.error();
    log_line("version précédente non gardée : " + path_text(shown) + " : " + why +
             " ; elle va à la Corbeille");
    return move_to_trash_at(folder, name, shown, scope);
}

Result<fs::path> restore_previous_version(const std::string& name, const std::string& bundle_id,
                                          const fs::path& installed_path,
                                          const OpenAppRule& open_app, const RunScope& scope) {
    const std::optional<fs::path> kept = kept_previous_version(bundle_id, scope);
    if (!kept) {
        return Fail{"aucune version précédente gardée."};
    }
    const fs::path folder = parent_folder(installed_path).value_or(fs::path("/"));
    return while_locked(name, bundle_id, folder, scope, [&]() -> Result<fs::path> {
        // Copied, not moved: a copy refused on the way leaves the kept one where it was.
        const Stager copy_kept = [&](const StagingFolder& staging,
                                     const fs::path& copy) -> Result<StagedBundle> {
            // The target is a bare file name, resolved in the staging folder's open descriptor, so
            // the copy lands there whatever its path leads to by then.
            ToolCommand command = tools::copy_bundle(*kept, copy.filename());
            command.working_folder = staging.fd.get();
            const Result<ToolOutput> copied = run_tool(command);
            if (!copied || !copied->exit_ok) {
                return Fail{"copie impossible : " +
                            (copied ? tool_text(copied->stderr_bytes) : copied.error())};
            }
            return read_staged_bundle(staging, copy, bundle_id);
        };
        // keep_replaced stays false: a replaced copy kept under the same name would be deleted by
        // the removal below.
        Result<fs::path> restored = install_staged(
            copy_kept, {.name = name,
                        .bundle_id = bundle_id,
                        .installed_path = installed_path,
                        .install_setting = folder,
                        .source_text = path_text(*kept),
                        .close_first = false,
                        .options = {.may_relaunch = false, .open_app = open_app, .scope = scope},
                        .deferred_text = deferred_revert_text});
        // A failed or deferred install skips this, so the kept copy remains for another try.
        if (restored) {
            if (const Result<Descriptor> kept_folder_fd = kept_folder(bundle_id, false, scope)) {
                remove_tree_at(kept_folder_fd->get(), kept->filename().native());
            }
            log_line("revenu à la version précédente : " + path_text(*restored));
        }
        return restored;
    });
}

} // namespace morvane
