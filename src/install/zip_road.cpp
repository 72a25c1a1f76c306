#include "install/zip_road.h"

#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "catalogue/bundle.h"
#include "enligne/archive_check.h"
#include "enligne/unpacked_check.h"
#include "install/tools.h"

#include <vector>

namespace morvane {
namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The first item of the folder whose extension is "app", in listing order; an item that cannot
// be looked at is passed over (the directory stream itself failing ends the listing, with its
// text). The bundle must be a real folder: a link named like an app would install whatever it
// points to.
Result<fs::path> first_bundle_in(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) {
        return Fail{error.message()};
    }
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (file_extension(listing->path()) != "app") {
            continue;
        }
        std::error_code unreadable;
        const fs::file_status status = listing->symlink_status(unreadable);
        if (unreadable) {
            continue;
        }
        if (fs::is_symlink(status)) {
            return Fail{unreadable_archive_text};
        }
        return listing->path();
    }
    if (error) {
        return Fail{error.message()};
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

Result<StagedBundle> read_staged_bundle(const fs::path& copy, const std::string& bundle_id) {
    const std::optional<BundleInfo> info = read_bundle_info(copy);
    if (!info) {
        return Fail{"App téléchargée illisible."};
    }
    if (info->bundle_id != bundle_id) {
        return Fail{"L'archive contient " + info->bundle_id + ", pas " + bundle_id + "."};
    }
    return StagedBundle{info->executable};
}

Stager unpacking_stager(const fs::path& zip, const std::string& bundle_id) {
    return [zip, bundle_id](const fs::path& staging_folder,
                            const fs::path& copy) -> Result<StagedBundle> {
        const Result<ArchiveFigures> figures = inspect_zip(zip);
        if (!figures) {
            return Fail{unreadable_archive_text};
        }
        // What was unpacked is judged before anything reads it: nothing may reach outside the
        // staging folder.
        const Result<bool> unzipped = run_tool_status(tools::unzip_archive(zip, staging_folder));
        if (!unzipped || !*unzipped || !check_unpacked_tree(staging_folder, *figures)) {
            return Fail{unreadable_archive_text};
        }
        const Result<fs::path> bundle = first_bundle_in(staging_folder);
        if (!bundle) {
            return Fail{bundle.error()};
        }
        if (bundle->filename() != copy.filename()) {
            std::error_code error;
            fs::rename(*bundle, copy, error);
            if (error) {
                return Fail{"mise en place : " + error.message()};
            }
        }
        // Only the app is installed: whatever else the archive held goes now.
        for (const std::string& item : list_folder(staging_folder)) {
            if (item != copy.filename().native()) {
                remove_quietly(staging_folder / item);
            }
        }
        return read_staged_bundle(copy, bundle_id);
    };
}

} // namespace morvane
