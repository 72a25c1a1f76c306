#include "install/tidy_task.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "install/app_lock.h"
#include "install/failure_advice.h"
#include "install/install_pipeline.h"
#include "install/running_apps.h"
#include "install/tools.h"
#include "install/trash.h"

#include <cstdio>
#include <fcntl.h>

namespace morvane {
namespace {

// Moves the bundle and returns its new place, or why it could not.
Result<fs::path> tidy(const TidyJob& job) {
    const fs::path folder = prepare_install_folder(job.bundle_id, job.install_dir, job.scope);
    const auto bundle_name = file_name(job.current_path);
    if (!bundle_name) {
        return Fail{"chemin invalide"};
    }
    const fs::path target = folder / *bundle_name;
    if (same_path(target, job.current_path)) {
        return target;
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        return Fail{path_text(target) + " existe déjà"};
    }
    // Both folders held open: the bundle is moved by its name in one into the other.
    const auto from_folder = parent_folder(job.current_path);
    const Result<Descriptor> from =
        from_folder ? open_folder(*from_folder) : Result<Descriptor>(Fail{"chemin invalide"});
    const Result<Descriptor> into = open_folder(folder);
    if (!from || !into) {
        return Fail{"copie impossible : " + (from ? into.error() : from.error())};
    }
    // The copy being moved is the one that counts: a copy running elsewhere goes on.
    const bool was_running =
        !users_running_inside(job.current_path, platform::running_programs(), job.scope).empty();
    if (was_running && !quit_app(job.bundle_id, job.scope)) {
        return Fail{job.name + " ne se ferme pas : la quitter puis recommencer."};
    }
    if (::renameat(from->get(), bundle_name->c_str(), into->get(), bundle_name->c_str()) != 0) {
        // Another volume, or a refused rename: copy, then let the old copy go to the Trash.
        const Result<ToolOutput> copy = run_tool(tools::copy_bundle(job.current_path, target));
        if (!copy) {
            return Fail{"ditto : " + copy.error()};
        }
        if (!copy->exit_ok) {
            return Fail{"copie impossible : " + tool_text(copy->stderr_bytes)};
        }
        if (const Status trashed =
                move_to_trash_at(from->get(), *bundle_name, job.current_path, job.scope);
            !trashed) {
            return Fail{trashed.error()};
        }
    }
    run_tool(tools::register_bundle(target));
    log_line("rangé : " + path_text(job.current_path) + " → " + path_text(target));
    if (was_running) {
        open_bundle(target);
    }
    return target;
}

} // namespace

Result<fs::path> tidy_app(const TidyJob& job) {
    if (job.scope.by_worker) {
        Result<AgentReply> tidied = ask_agent(AgentRequest::Tidy, job.bundle_id);
        if (!tidied) {
            return tidied.failure();
        }
        return fs::path(tidied->text);
    }
    // Locked where the bundle lies now, as every other task on it is.
    const fs::path folder = parent_folder(job.current_path).value_or(fs::path("/"));
    Result<fs::path> outcome = while_locked(job.name, job.bundle_id, folder, job.scope,
                                            [&]() -> Result<fs::path> { return tidy(job); });
    if (!outcome) {
        outcome = Fail{with_what_to_do(outcome.error())};
    }
    return outcome;
}

void tidy_task(TidyJob job) {
    const Result<fs::path> outcome = tidy_app(job);
    if (!outcome) {
        log_failure(job.name, outcome.error());
    }
    TaskMessage message = TaskMessage::failed(outcome ? "" : outcome.error());
    if (outcome) {
        const auto folder = parent_folder(*outcome);
        message =
            TaskMessage::done(job.name + " rangée dans " + (folder ? path_text(*folder) : ""));
    }
    finish_task(job.tasks, job.bundle_id, std::move(message), job.repaint);
}

} // namespace morvane
