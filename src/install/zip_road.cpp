#include "install/zip_road.h"

#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "enligne/archive_check.h"
#include "enligne/unpacked_check.h"
#include "install/tools.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace morvane {
namespace {

// The first item of the open folder whose extension is "app", in listing order; an item that
// cannot be looked at is passed over. The bundle must be a real folder: a link named like an app
// would install whatever it points to.
Result<std::string> first_bundle_in(int folder) {
    for (const std::string& name : list_folder_at(folder)) {
        if (name_extension(name) != "app") {
            continue;
        }
        const std::optional<struct stat> info = status_at(folder, name);
        if (!info) {
            continue;
        }
        if (S_ISLNK(info->st_mode)) {
            return Fail{unreadable_archive_text};
        }
        return name;
    }
    return Fail{"Pas d'app dans l'archive."};
}

} // namespace

Status fetch_archive(const AppEntry& entry, const fs::path& work, const DownloadProgress& progress,
                     const fs::path& kept_parts, const Cancellation& cancel) {
    if (Status downloaded =
            download_archive(entry.online->archive, work, progress, kept_parts, cancel);
        !downloaded) {
        return downloaded;
    }
    // Judged as it will be unpacked before anything unpacks it.
    if (!inspect_zip(work / "app.zip")) {
        return Fail{unreadable_archive_text};
    }
    return success();
}

Stager unpacking_stager(const fs::path& zip, const std::string& bundle_id) {
    return [zip, bundle_id](const StagingFolder& staging,
                            const fs::path& copy) -> Result<StagedBundle> {
        const Result<ArchiveFigures> figures = inspect_zip(zip);
        if (!figures) {
            return Fail{unreadable_archive_text};
        }
        const std::string copy_name = copy.filename().native();
        // What was unpacked is judged before anything reads it: nothing may reach outside the
        // staging folder.
        // Unpacked into the staging folder held open, by its descriptor: "." is that folder.
        ToolCommand unzip = tools::unzip_archive(zip, ".");
        unzip.working_folder = staging.fd.get();
        const Result<bool> unzipped = run_tool_status(unzip);
        if (!unzipped || !*unzipped || !check_unpacked_tree(staging.fd.get(), *figures)) {
            return Fail{unreadable_archive_text};
        }
        const Result<std::string> bundle = first_bundle_in(staging.fd.get());
        if (!bundle) {
            return Fail{bundle.error()};
        }
        if (*bundle != copy_name && ::renameat(staging.fd.get(), bundle->c_str(), staging.fd.get(),
                                               copy_name.c_str()) != 0) {
            return Fail{"mise en place : " + system_error_text(errno)};
        }
        // Only the app is installed: whatever else the archive held goes now.
        for (const std::string& item : list_folder_at(staging.fd.get())) {
            if (item != copy_name) {
                remove_tree_at(staging.fd.get(), item);
            }
        }
        return read_staged_bundle(staging, copy, bundle_id);
    };
}

} // namespace morvane
