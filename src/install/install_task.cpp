#include "install/install_task.h"

#include "app/path_rules.h"
#include "install/install_pipeline.h"

namespace morvane {
namespace {

Result<fs::path> install_from_folder(const InstallJob& job) {
    return install_bundle(job.entry.app_path, job.entry.name, job.entry.bundle_id,
                          job.entry.executable, job.installed_path, job.install_dir);
}

} // namespace

void start_install(App& app, const AppEntry& entry) {
    std::optional<fs::path> installed_path;
    if (const auto found = app.installed.find(entry.bundle_id); found != app.installed.end()) {
        installed_path = found->second.path;
    }
    const std::string_view label = entry.online     ? label_downloading
                                   : installed_path ? label_updating
                                                    : label_installing;
    InstallJob job{entry, app.install_dir, installed_path, app.tasks, app.repaint};
    start_app_task(app.tasks, entry.bundle_id, label,
                   [job = std::move(job)]() mutable { install_task(std::move(job)); });
}

void install_task(InstallJob job) {
    // Online entries need their archive downloaded and unpacked first; that road is not built
    // into this version, so such an install fails plainly rather than pretending.
    const Result<fs::path> outcome =
        job.entry.online ? Result<fs::path>(Fail{"Installation depuis le serveur indisponible."})
                         : install_from_folder(job);
    finish_task(job.tasks, job.entry.bundle_id,
                outcome
                    ? TaskMessage::done(installed_text(job.entry.name, job.entry.version, *outcome))
                    : TaskMessage::failed(outcome.error()),
                job.repaint);
}

std::string installed_text(const std::string& name, const std::string& version,
                           const fs::path& destination) {
    const auto folder = parent_folder(destination);
    return name + " " + version + " installée (" + (folder ? path_text(*folder) : "") + ")";
}

} // namespace morvane
