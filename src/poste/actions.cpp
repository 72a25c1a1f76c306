#include "poste/actions.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/path_rules.h"
#include "base/users.h"
#include "catalogue/installed.h"
#include "install/install_task.h"
#include "install/running_apps.h"
#include "install/tidy_task.h"
#include "install/uninstall.h"
#include "install/update_order.h"

#include <chrono>
#include <map>
#include <thread>
#include <unistd.h>

namespace morvane::poste {
namespace {

// How often the tasks under way are looked at.
constexpr auto look_interval = std::chrono::milliseconds(100);

std::vector<fs::path> station_bundles(const Station& station) {
    std::vector<fs::path> bundles;
    for (const auto& [id, installed] : station.installed) {
        bundles.push_back(installed.path);
    }
    return bundles;
}

// The tasks of this run, started and followed as the window's are.
class Tasks {
  public:
    Tasks(Station& station, ProgressView& view, const OpenAppRule& open_apps)
        : station_(station), view_(view), open_apps_(open_apps) {}

    void install(const AppEntry& entry) {
        std::optional<fs::path> installed_path;
        if (const auto found = station_.installed.find(entry.bundle_id);
            found != station_.installed.end()) {
            installed_path = found->second.path;
        }
        InstallJob job{.entry = entry,
                       .install_dir = station_.install_dir,
                       .installed_path = installed_path,
                       .tasks = tasks_,
                       .station_bundles = station_bundles(station_),
                       .may_relaunch = false,
                       .open_app = open_apps_};
        start(entry, install_start_label(entry.online.has_value(), installed_path.has_value()),
              [job = std::move(job)]() mutable { install_task(std::move(job)); });
    }

    void tidy(const AppEntry& entry, const fs::path& installed_path) {
        TidyJob job{
            installed_path, entry.name, entry.bundle_id, entry.executable, station_.install_dir,
            tasks_,         {}};
        start(entry, label_tidying,
              [job = std::move(job)]() mutable { tidy_task(std::move(job)); });
    }

    // Waits for every task started, showing them; each outcome is written as it comes.
    void wait(std::vector<ActionOutcome>& outcomes) {
        while (!started_.empty()) {
            std::map<std::string, TaskMessage> running;
            for (auto it = started_.begin(); it != started_.end();) {
                const std::optional<TaskMessage> message = task_of(tasks_, (*it)->bundle_id);
                if (message && message->is_running()) {
                    running.emplace((*it)->name, *message);
                    ++it;
                    continue;
                }
                const std::string text = message ? message->text : "tâche perdue";
                outcomes.push_back({*it, Action::Install, outcome_kind(message), text});
                view_.say((*it)->name + " : " + text);
                it = started_.erase(it);
            }
            view_.show(running);
            if (!started_.empty()) {
                std::this_thread::sleep_for(look_interval);
            }
        }
    }

  private:
    void start(const AppEntry& entry, std::string_view label, std::function<void()> job) {
        if (start_app_task(tasks_, entry.bundle_id, label, std::move(job))) {
            started_.push_back(&entry);
        }
    }

    static ActionOutcome::Kind outcome_kind(const std::optional<TaskMessage>& message) {
        if (!message) {
            return ActionOutcome::Kind::Failed;
        }
        switch (message->kind) {
        case TaskMessage::Kind::Done:
            return ActionOutcome::Kind::Done;
        case TaskMessage::Kind::Deferred:
            return ActionOutcome::Kind::Deferred;
        case TaskMessage::Kind::Running:
        case TaskMessage::Kind::Failed:
            break;
        }
        return ActionOutcome::Kind::Failed;
    }

    Station& station_;
    ProgressView& view_;
    OpenAppRule open_apps_;
    Shared<TaskMap> tasks_;
    std::vector<const AppEntry*> started_;
};

} // namespace

const char* action_word(Action action) {
    switch (action) {
    case Action::Install:
        return "installer";
    case Action::Update:
        return "mettre-a-jour";
    case Action::Uninstall:
        return "desinstaller";
    case Action::Tidy:
        return "ranger";
    }
    return "";
}

std::vector<const AppEntry*> every_app_for(const Station& station, Action action) {
    std::vector<const AppEntry*> apps;
    for (const AppEntry& entry : station.apps) {
        const AppState state = app_state(station, entry);
        if ((action == Action::Install && state == AppState::NotInstalled) ||
            (action == Action::Update && state == AppState::UpdateAvailable)) {
            apps.push_back(&entry);
        }
    }
    return apps;
}

std::vector<ActionOutcome> run_actions(Station& station, Action action,
                                       const std::vector<const AppEntry*>& apps,
                                       ProgressView& view, const OpenAppRule& open_apps) {
    std::vector<ActionOutcome> outcomes;
    Tasks tasks(station, view, open_apps);
    const auto nothing = [&](const AppEntry* entry, const std::string& why) {
        outcomes.push_back({entry, action, ActionOutcome::Kind::NothingToDo, why});
        view.say(entry->name + " : " + why);
    };
    // An open app left as it is: said before anything is downloaded for it.
    const auto deferred_while_open = [&](const AppEntry* entry) {
        const auto found = station.installed.find(entry->bundle_id);
        if (open_apps.kind != OpenAppRule::Kind::Defer || found == station.installed.end()) {
            return false;
        }
        const std::vector<unsigned> users =
            users_running_inside(found->second.path, platform::running_programs());
        if (users.empty()) {
            return false;
        }
        std::vector<std::string> names;
        if (uses_system_folders()) {
            for (const unsigned uid : users) {
                names.push_back(user_name(uid));
            }
        }
        const std::string text = deferred_update_text(names);
        outcomes.push_back({entry, action, ActionOutcome::Kind::Deferred, text});
        log_line(entry->name + " : " + text);
        view.say(entry->name + " : " + text);
        return true;
    };
    // The launcher replacing itself ends nothing here, but it quits and reopens the window:
    // it comes once the others have ended, as "Tout mettre à jour" does.
    const AppEntry* launcher = nullptr;
    const auto install = [&](const AppEntry* entry) {
        if (deferred_while_open(entry)) {
            return;
        }
        if (entry->bundle_id == launcher_bundle_id) {
            launcher = entry;
        } else {
            tasks.install(*entry);
        }
    };
    for (const AppEntry* entry : apps) {
        const AppStatus status = app_status(*entry, station.installed);
        switch (action) {
        case Action::Install:
            install(entry);
            break;
        case Action::Update:
            if (!status.installed) {
                nothing(entry, "non installée : rien à mettre à jour.");
            } else if (!status.update_available) {
                nothing(entry, "déjà à jour.");
            } else {
                install(entry);
            }
            break;
        case Action::Tidy:
            if (!status.installed) {
                nothing(entry, "non installée : rien à ranger.");
            } else if (is_in_place(*entry, *status.installed, station.install_dir)) {
                nothing(entry, "déjà rangée.");
            } else {
                tasks.tidy(*entry, status.installed->path);
            }
            break;
        case Action::Uninstall:
            if (!status.installed) {
                nothing(entry, "non installée : rien à désinstaller.");
            } else {
                const UninstallOutcome trashed =
                    uninstall_app(status.installed->path, entry->name, entry->bundle_id);
                outcomes.push_back(
                    {entry, action,
                     trashed.ok ? ActionOutcome::Kind::Done : ActionOutcome::Kind::Failed,
                     trashed.text});
                view.say(trashed.text);
            }
            break;
        }
    }
    tasks.wait(outcomes);
    if (launcher) {
        tasks.install(*launcher);
        tasks.wait(outcomes);
    }
    station.installed = scan_installed_apps(station.install_dir);
    for (ActionOutcome& outcome : outcomes) {
        outcome.action = action;
    }
    return outcomes;
}

} // namespace morvane::poste
