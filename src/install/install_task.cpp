#include "install/install_task.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/transfer_text.h"
#include "base/path_rules.h"
#include "catalogue/version.h"
#include "enligne/kept_parts.h"
#include "enligne/server.h"
#include "install/app_lock.h"
#include "install/delta_road.h"
#include "install/failure_advice.h"
#include "install/fetched_ahead.h"
#include "install/install_pipeline.h"
#include "install/trash.h"
#include "install/zip_road.h"

#include <chrono>
#include <ctime>

namespace morvane {
namespace {

// "Chutiers 2.2 → 2.3", or "Chutiers 2.3" for a new install: what the log's line says.
std::string change_text(const InstallJob& job) {
    return job.entry.name + " " +
           (job.installed_version ? *job.installed_version + " → " : std::string()) +
           job.entry.version;
}

Result<fs::path> install_from_folder(const InstallJob& job, const std::optional<fs::path>& ahead) {
    if (ahead) {
        return copy_bundle_ahead(job.entry.app_path, job.entry.name, job.entry.bundle_id,
                                 job.entry.executable, *ahead, change_text(job), job.options.scope);
    }
    return install_bundle(job.entry.app_path, job.entry.name, job.entry.bundle_id,
                          job.entry.executable, job.installed_path, job.install_dir, job.options,
                          change_text(job));
}

// The copy fetched ahead for this version, installed as a folder's copy is; none when there is
// none to take, or when it would not go in (it is dropped then, and the version fetched anew).
std::optional<Result<fs::path>> install_fetched_ahead(const InstallJob& job) {
    const std::optional<fs::path> copy = fetched_ahead_copy(job.entry.bundle_id, job.entry.name,
                                                            job.entry.version, job.options.scope);
    if (!copy) {
        return std::nullopt;
    }
    // The superuser's worker: the copy is the privileged part's, which put it there, and puts it
    // in place (dropping it unless the app is still open).
    if (job.options.scope.by_worker) {
        Result<AgentReply> placed =
            ask_agent(AgentRequest::PlaceAhead, job.entry.bundle_id + "\n" + change_text(job));
        if (placed) {
            return Result<fs::path>(fs::path(placed->text));
        }
        if (placed.deferred()) {
            return Result<fs::path>(placed.failure());
        }
        log_line(job.entry.name + " : copie préparée non installée (" + placed.error() +
                 ") : la version est demandée de nouveau");
        return std::nullopt;
    }
    Result<fs::path> installed =
        install_bundle(*copy, job.entry.name, job.entry.bundle_id, job.entry.executable,
                       job.installed_path, job.install_dir, job.options, change_text(job));
    if (installed.deferred()) {
        return installed; // still open: the copy keeps waiting
    }
    drop_fetched_ahead(job.entry.bundle_id, job.options.scope);
    if (installed) {
        return installed;
    }
    log_line(job.entry.name + " : copie préparée non installée (" + installed.error() +
             ") : la version est demandée de nouveau");
    return std::nullopt;
}

// Nothing of the server goes back to an older version than the installed one but for a reason
// signed (the administrator's pin, the publisher's withdrawal): a replayed or stale offer changes
// nothing. A folder's copy is the one the user holds in hand, and stays theirs to reinstall.
std::optional<std::string> refused_change(const InstallJob& job) {
    if (job.entry.offer_failure) {
        return *job.entry.offer_failure;
    }
    if (job.entry.online && job.installed_version && !job.entry.goes_back &&
        is_newer_version(*job.installed_version, job.entry.version)) {
        return "installée en " + *job.installed_version + ", plus récente que la " +
               job.entry.version + " proposée : rien n'est remplacé.";
    }
    return std::nullopt;
}

constexpr const char* expired_catalogue_text =
    "Catalogue en ligne périmé : installation impossible tant que le serveur ne l'a pas "
    "renouvelé.";

// Where the verified parts of the app's archive wait for a retry, when its name can be a folder.
fs::path kept_parts_of(const InstallJob& job) {
    return is_safe_file_name(job.entry.bundle_id)
               ? kept_parts_dir(job.entry.bundle_id, job.options.scope)
               : fs::path();
}

Result<fs::path> install_from_server(const InstallJob& job, const std::optional<fs::path>& ahead) {
    // Past its expiry the server's catalogue may be an old one replayed: nothing comes from it.
    if (offer_expired(job.entry, std::time(nullptr))) {
        return Fail{expired_catalogue_text};
    }
    const std::string work_name = job.entry.bundle_id + "-" + job.entry.version;
    if (!is_safe_file_name(work_name)) {
        return Fail{refused_name_text(work_name)};
    }
    const fs::path work = online_cache_dir(job.options.scope) / "telechargements" / work_name;
    remove_quietly(work);
    std::error_code error;
    fs::create_directories(work, error);
    if (error) {
        return Fail{"Cache : " + system_error_text(error.value())};
    }
    TransferRate rate;
    const DownloadProgress progress = [&job, &rate](std::uint64_t received, std::uint64_t total) {
        const std::uint64_t pace = rate.add(received, std::chrono::steady_clock::now());
        report_transfer(job.tasks, job.entry.bundle_id, {received, total, pace}, job.repaint);
    };
    const auto downloaded = [&job] {
        report_progress(job.tasks, job.entry.bundle_id,
                        job.installed_path ? label_updating : label_installing, job.repaint);
    };
    std::optional<FileTree> list;
    if (job.entry.online->tree) {
        DeltaOutcome delta = install_through_file_list({.entry = job.entry,
                                                        .installed_path = job.installed_path,
                                                        .install_dir = job.install_dir,
                                                        .station_bundles = job.station_bundles,
                                                        .work = work,
                                                        .progress = progress,
                                                        .downloaded = downloaded,

                                                        .cancel = job.cancel,
                                                        .options = job.options,
                                                        .change = change_text(job),
                                                        .ahead = ahead});
        if (Result<fs::path>* installed = std::get_if<Result<fs::path>>(&delta)) {
            remove_quietly(work);
            return std::move(*installed);
        }
        // Back to the whole archive: its download starts anew.
        list = std::move(std::get<TakeTheZipRoad>(delta).list);
        report_progress(job.tasks, job.entry.bundle_id, label_downloading, job.repaint);
    }
    if (Status fetched = fetch_archive(job.entry, work, progress, kept_parts_of(job), job.cancel);
        !fetched) {
        remove_quietly(work);
        return Fail{fetched.error()};
    }
    if (job.cancel.requested()) {
        remove_quietly(work);
        return Fail{cancelled_text};
    }
    downloaded();
    std::optional<fs::path> list_file;
    if (list) {
        list_file = work / file_tree_file_name;
    }
    const Result<fs::path> installed =
        install_staged(unpacking_stager(work / "app.zip", job.entry.bundle_id, std::move(list)),
                       {.name = job.entry.name,
                        .bundle_id = job.entry.bundle_id,
                        .installed_path = job.installed_path,
                        .install_setting = job.install_dir,
                        .source_text = server_url(job.entry.online->archive.path),
                        .close_first = false,
                        .options = job.options,
                        .change = change_text(job),
                        .ahead = ahead,
                        .list_file = list_file,
                        .archive_file = work / "app.zip"});
    remove_quietly(work);
    return installed;
}

} // namespace

std::string_view install_start_label(bool online, bool installed) {
    // Online wins over installed: an online update starts as a download, and gets its updating
    // label later, from install_from_server.
    return online ? label_downloading : installed ? label_updating : label_installing;
}

InstallJob install_job_for(const AppEntry& entry, const InstalledMap& installed,
                           const fs::path& install_dir, const Shared<TaskMap>& tasks) {
    InstallJob job{.entry = entry, .install_dir = install_dir, .tasks = tasks};
    if (const auto found = installed.find(entry.bundle_id); found != installed.end()) {
        job.installed_path = found->second.path;
        job.installed_version = found->second.version;
    }
    for (const auto& [id, copy] : installed) {
        job.station_bundles.push_back(copy.path);
    }
    return job;
}

void install_task(InstallJob job) {
    // The lock lives with the folder the bundle lies in, or goes to: whoever works there sees it.
    const auto installed_folder =
        job.installed_path ? parent_folder(*job.installed_path) : std::optional<fs::path>();
    const fs::path folder = installed_folder.value_or(
        prepare_install_folder(job.entry.bundle_id, job.install_dir, job.options.scope));
    std::optional<fs::path> ahead;
    if (job.ahead) {
        const Result<fs::path> prepared =
            prepare_fetched_ahead(job.entry.bundle_id, job.entry.name, job.options.scope);
        if (!prepared) {
            log_failure(job.entry.name, prepared.error());
            finish_task(job.tasks, job.entry.bundle_id, TaskMessage::failed(prepared.error()),
                        job.repaint);
            return;
        }
        ahead = *prepared;
    }
    Result<fs::path> outcome = while_locked(
        job.entry.name, job.entry.bundle_id, folder, job.options.scope, [&]() -> Result<fs::path> {
            if (const std::optional<std::string> refused = refused_change(job)) {
                return Fail{*refused};
            }
            if (!ahead) {
                if (std::optional<Result<fs::path>> taken = install_fetched_ahead(job)) {
                    return std::move(*taken);
                }
            } else if (fetched_ahead_copy(job.entry.bundle_id, job.entry.name, job.entry.version,
                                          job.options.scope)) {
                return *ahead; // fetched by an earlier run: nothing to fetch again
            }
            return job.entry.online ? install_from_server(job, ahead)
                                    : install_from_folder(job, ahead);
        });
    // Cancelled while it downloaded: nothing was installed; the lock is given back first, so
    // that a new start at once is not told the app is busy.
    if (!outcome && job.cancel.requested()) {
        log_line(job.entry.name + " : téléchargement annulé");
        forget_task(job.tasks, job.entry.bundle_id, job.repaint);
        return;
    }
    if (outcome.deferred()) {
        log_line(job.entry.name + " : " + outcome.error());
        finish_task(job.tasks, job.entry.bundle_id, TaskMessage::deferred(outcome.error()),
                    job.repaint);
        return;
    }
    if (!outcome) {
        outcome = Fail{with_what_to_do(outcome.error())};
        log_failure(job.entry.name, outcome.error());
    }
    if (outcome && ahead) {
        finish_task(job.tasks, job.entry.bundle_id,
                    TaskMessage::deferred(fetched_ahead_text(job.entry.version)), job.repaint);
        return;
    }
    // Installed: a copy fetched ahead for another version is superseded, and goes before the
    // install is said done, so that nothing seen after it still waits.
    if (outcome) {
        drop_fetched_ahead(job.entry.bundle_id, job.options.scope);
    }
    finish_task(job.tasks, job.entry.bundle_id,
                outcome
                    ? TaskMessage::done(installed_text(job.entry.name, job.entry.version, *outcome))
                    : TaskMessage::failed(outcome.error()),
                job.repaint);
    // Its parts will not be asked for again. Only the cache is left to tidy, so the user is told
    // first.
    if (outcome && job.entry.online) {
        if (const fs::path kept = kept_parts_of(job); !kept.empty()) {
            remove_quietly(kept);
        }
    }
}

std::string fetched_ahead_text(const std::string& version) {
    return version + " prête : installée à sa fermeture.";
}

std::string installed_text(const std::string& name, const std::string& version,
                           const fs::path& destination) {
    // A destination without a parent folder gives empty parentheses.
    const auto folder = parent_folder(destination);
    return name + " " + version + " installée (" + (folder ? path_text(*folder) : "") + ")";
}

} // namespace morvane
