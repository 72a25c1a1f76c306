#include "install/install_task.h"

#include "base/path_rules.h"
#include "catalogue/bundle.h"
#include "enligne/archive_check.h"
#include "enligne/download.h"
#include "enligne/kept_parts.h"
#include "enligne/server.h"
#include "enligne/unpacked_check.h"
#include "install/install_pipeline.h"
#include "install/tools.h"
#include "install/trash.h"

#include <ctime>

namespace morvane {
namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Result<fs::path> install_from_folder(const InstallJob& job) {
    return install_bundle(job.entry.app_path, job.entry.name, job.entry.bundle_id,
                          job.entry.executable, job.installed_path, job.install_dir);
}

constexpr const char* unreadable_archive = "Archive illisible (ditto).";
constexpr const char* expired_catalogue_text =
    "Catalogue en ligne périmé : installation impossible tant que le serveur ne l'a pas "
    "renouvelé.";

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
            return Fail{unreadable_archive};
        }
        return listing->path();
    }
    if (error) {
        return Fail{error.message()};
    }
    return Fail{"Pas d'app dans l'archive."};
}

// Where the verified parts of the app's archive wait for a retry, when its name can be a folder.
fs::path kept_parts_of(const InstallJob& job) {
    return is_safe_file_name(job.entry.bundle_id) ? kept_parts_dir(job.entry.bundle_id)
                                                  : fs::path();
}

// The app unpacked from a downloaded archive.
struct FetchedBundle {
    fs::path path;
    std::string executable;
};

// Downloads, checks and unpacks the archive into the work folder; returns the app found in it.
Result<FetchedBundle> fetch_bundle(const InstallJob& job, const fs::path& work) {
    const FileManifest& archive = job.entry.online->archive;
    const DownloadProgress progress = [&job](std::uint64_t received, std::uint64_t total) {
        report_transfer(job.tasks, job.entry.bundle_id, {received, total}, job.repaint);
    };
    if (Status downloaded = download_archive(archive, work, progress, kept_parts_of(job));
        !downloaded) {
        return Fail{downloaded.error()};
    }
    const fs::path zip = work / "app.zip";
    const fs::path unpacked = work / "app";
    // The archive is judged as it will be unpacked, then what was unpacked is judged before
    // anything reads it: nothing may reach outside the work folder.
    const Result<ArchiveFigures> figures = inspect_zip(zip);
    if (!figures) {
        return Fail{unreadable_archive};
    }
    const Result<bool> unzipped = run_tool_status(tools::unzip_archive(zip, unpacked));
    if (!unzipped || !*unzipped || !check_unpacked_tree(unpacked, *figures)) {
        return Fail{unreadable_archive};
    }
    const Result<fs::path> bundle = first_bundle_in(unpacked);
    if (!bundle) {
        return Fail{bundle.error()};
    }
    std::optional<BundleInfo> info = read_bundle_info(*bundle);
    if (!info) {
        return Fail{"App téléchargée illisible."};
    }
    if (info->bundle_id != job.entry.bundle_id) {
        return Fail{"L'archive contient " + info->bundle_id + ", pas " + job.entry.bundle_id + "."};
    }
    remove_quietly(zip);
    return FetchedBundle{*bundle, info->executable};
}

Result<fs::path> install_from_server(const InstallJob& job) {
    // Past its expiry the server's catalogue may be an old one replayed: nothing comes from it.
    if (offer_expired(job.entry, std::time(nullptr))) {
        return Fail{expired_catalogue_text};
    }
    const std::string work_name = job.entry.bundle_id + "-" + job.entry.version;
    if (!is_safe_file_name(work_name)) {
        return Fail{refused_name_text(work_name)};
    }
    const fs::path work = online_cache_dir() / "telechargements" / work_name;
    remove_quietly(work);
    std::error_code error;
    fs::create_directories(work, error);
    if (error) {
        return Fail{"Cache : " + error.message()};
    }
    const Result<FetchedBundle> fetched = fetch_bundle(job, work);
    if (!fetched) {
        remove_quietly(work);
        return Fail{fetched.error()};
    }
    report_progress(job.tasks, job.entry.bundle_id,
                    job.installed_path ? label_updating : label_installing, job.repaint);
    const Result<fs::path> installed =
        install_bundle(fetched->path, job.entry.name, job.entry.bundle_id, fetched->executable,
                       job.installed_path, job.install_dir);
    remove_quietly(work);
    return installed;
}

} // namespace

std::string_view install_start_label(bool online, bool installed) {
    return online ? label_downloading : installed ? label_updating : label_installing;
}

void install_task(InstallJob job) {
    const Result<fs::path> outcome =
        job.entry.online ? install_from_server(job) : install_from_folder(job);
    if (!outcome) {
        log_failure(job.entry.name, outcome.error());
    }
    finish_task(job.tasks, job.entry.bundle_id,
                outcome
                    ? TaskMessage::done(installed_text(job.entry.name, job.entry.version, *outcome))
                    : TaskMessage::failed(outcome.error()),
                job.repaint);
    // Installed: its parts will not be asked for again. Only the cache is left to tidy, so the
    // user is told first.
    if (outcome && job.entry.online) {
        if (const fs::path kept = kept_parts_of(job); !kept.empty()) {
            remove_quietly(kept);
        }
    }
}

std::string installed_text(const std::string& name, const std::string& version,
                           const fs::path& destination) {
    const auto folder = parent_folder(destination);
    return name + " " + version + " installée (" + (folder ? path_text(*folder) : "") + ")";
}

} // namespace morvane
