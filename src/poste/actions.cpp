/*
 * Turns one action on a list of apps into outcomes, in two stages: plan_actions decides one step
 * per app from the station's state, then run_actions either tells those steps (dry run) or carries
 * them out. Installs, fetches and tidyings become tasks that the Tasks class starts and polls to
 * their end, while uninstalls and restored copies are handled inside the loop over the plan.
 * Steps, tasks and outcomes hold pointers to the AppEntry objects they concern, so station.apps
 * must keep its elements in place until the outcomes have been used. exit_status then reduces the
 * outcomes to one code.
 */
#include "poste/actions.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/transfer_text.h"
#include "base/path_rules.h"
#include "base/users.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "catalogue/version_choice.h"
#include "install/install_task.h"
#include "install/previous_versions.h"
#include "install/running_apps.h"
#include "install/tidy_task.h"
#include "install/uninstall.h"
#include "install/update_order.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace morvane::poste {
namespace {

// How often the tasks under way are looked at.
constexpr auto look_interval = std::chrono::milliseconds(100);

// A task without a message counts as failed. Running lands there too, but wait() asks this only
// once a message has stopped running.
ActionOutcome::Kind outcome_kind(const std::optional<TaskMessage>& message) {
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

// "{name} : {text}", for a text that does not name its app already (a lock's does).
std::string named(const std::string& name, const std::string& text) {
    // With the name "Notes", "à jour" becomes "Notes : à jour", while "Notes : occupée" comes back
    // unchanged.
    return text.starts_with(name + " : ") ? text : name + " : " + text;
}

// The tasks of this run, started and followed as the window's are.
class Tasks {
  public:
    // The station and the view are held by reference and must outlive this object; the options are
    // copied.
    Tasks(Station& station, ProgressView& view, const RunOptions& options)
        : station_(station), view_(view), options_(options) {}

    // The job is built from station_.installed as it stands at this moment, and run_actions
    // refreshes that map only at its very end.
    void install(const AppEntry& entry) {
        InstallJob job = install_job_for(entry, station_.installed, station_.install_dir, tasks_);
        // The tool runs beside the window: it never relaunches it, leaves open apps by its rule,
        // and keeps the copy it replaces.
        job.options.may_relaunch = false;
        job.options.open_app = options_.open_apps;
        job.options.keep_replaced = true;
        job.options.scope = options_.scope;
        // The label reads job.installed_path, so it has to be worked out before the job is moved
        // into the lambda below.
        const std::string_view label =
            install_start_label(entry.online.has_value(), job.installed_path.has_value());
        start(entry, label, [job = std::move(job)]() mutable { install_task(std::move(job)); });
    }

    // The update of an open app, deferred (`deferral` said so), fetched ahead: its outcome stays
    // the deferral, with what came of the fetch.
    void fetch_ahead(const AppEntry& entry, const std::string& deferral) {
        InstallJob job = install_job_for(entry, station_.installed, station_.install_dir, tasks_);
        job.options.may_relaunch = false;
        job.options.scope = options_.scope;
        job.ahead = true;
        // The label's `true` says that a copy is installed: a step is planned as FetchAhead only
        // after open_by has found the app in station.installed. The deferral is remembered only if
        // the task was accepted, together with its place in started_, so that wait() can join the
        // two.
        if (start_app_task(tasks_, entry.bundle_id,
                           install_start_label(entry.online.has_value(), true),
                           [job = std::move(job)]() mutable { install_task(std::move(job)); })) {
            started_.push_back(&entry);
            deferrals_[&entry] = deferral;
        }
    }

    void tidy(const AppEntry& entry, const fs::path& installed_path) {
        TidyJob job{.current_path = installed_path,
                    .name = entry.name,
                    .bundle_id = entry.bundle_id,
                    .executable = entry.executable,
                    .install_dir = station_.install_dir,
                    .tasks = tasks_,
                    .scope = options_.scope};
        start(entry, label_tidying,
              [job = std::move(job)]() mutable { tidy_task(std::move(job)); });
    }

    // Waits for every task started, showing them; each outcome is written as it comes.
    void wait(std::vector<ActionOutcome>& outcomes, Action action) {
        // Each pass sorts the started tasks in two: those still running go to the view, the ended
        // ones are written out and dropped from started_. Outcomes therefore come in the order the
        // tasks end, not the order they were started. The last pass shows an empty map and skips
        // the sleep.
        while (!started_.empty()) {
            std::map<std::string, TaskMessage> running;
            for (auto it = started_.begin(); it != started_.end();) {
                const std::optional<TaskMessage> message = task_of(tasks_, (*it)->bundle_id);
                if (message && message->is_running()) {
                    running.emplace((*it)->name, *message);
                    ++it;
                    continue;
                }
                std::string text = message ? message->text : "tâche perdue";
                ActionOutcome::Kind kind = outcome_kind(message);
                // A failed fetch does not make the action fail. With the deferral "Ouverte." and
                // the task text "réseau coupé.", the outcome reads "Ouverte. Non préparée : réseau
                // coupé." and stays Deferred, which exit_status ranks below a failure.
                if (const auto deferral = deferrals_.find(*it); deferral != deferrals_.end()) {
                    // Fetched or not, the update waits for its app to close.
                    text = deferral->second + " " +
                           (kind == ActionOutcome::Kind::Failed ? "Non préparée : " + text : text);
                    kind = ActionOutcome::Kind::Deferred;
                }
                outcomes.push_back({*it, action, kind, text});
                // The view's flag is true for Done alone, so a deferral is shown with the same
                // flag as a failure; the outcome just added keeps the two apart.
                view_.outcome(outcomes.back().kind == ActionOutcome::Kind::Done,
                              named((*it)->name, text));
                it = started_.erase(it);
            }
            view_.show(running);
            if (!started_.empty()) {
                std::this_thread::sleep_for(look_interval);
            }
        }
    }

  private:
    // Only a task that start_app_task accepts joins started_; wait() neither follows nor reports
    // one that was turned down. The job travels as a std::function, so whatever the lambda
    // captures must be copyable even though it is moved in.
    void start(const AppEntry& entry, std::string_view label, std::function<void()> job) {
        if (start_app_task(tasks_, entry.bundle_id, label, std::move(job))) {
            started_.push_back(&entry);
        }
    }

    Station& station_;
    ProgressView& view_;
    RunOptions options_;
    // Shared between the jobs, which receive it when they are built, and wait(), which looks up
    // each task's latest message in it by bundle_id.
    Shared<TaskMap> tasks_;
    std::vector<const AppEntry*> started_;
    std::map<const AppEntry*, std::string> deferrals_; // the apps fetched ahead, and their deferral
};

// What a download would bring, for a dry run: "(12,3 Mo à télécharger)", or where a folder's copy
// comes from.
std::string what_it_brings(const Station& station, const AppEntry& entry) {
    // An archive size of 0 is taken as not known, and nothing is said of it. An entry without an
    // online offer comes from the source folder.
    if (entry.online) {
        const std::uint64_t size = entry.online->archive.size;
        return size > 0 ? " (" + size_text(size) + " à télécharger au plus)" : "";
    }
    return " (copie depuis " + path_text(station.source_dir.value_or(fs::path())) + ")";
}

// The kept previous version put back by the superuser's privileged part, for its worker.
Result<fs::path> restored_by_front(const std::string& bundle_id) {
    // A failure is passed on as it was received, because run_actions later asks the result whether
    // it was a deferral.
    Result<AgentReply> restored = ask_agent(AgentRequest::RestoreKept, bundle_id);
    if (!restored) {
        return restored.failure();
    }
    return fs::path(restored->text);
}

// The users who have the installed app open, when the rule leaves open apps as they are.
std::vector<std::string> open_by(const Station& station, const AppEntry& entry,
                                 const RunOptions& options, bool& open) {
    // `open` is reported apart from the names because an empty list does not mean a closed app:
    // outside the system scope no name is collected even when someone has it open. Under a rule
    // other than Defer the app counts as not open here, and the step that acts on it applies the
    // rule itself.
    open = false;
    const auto found = station.installed.find(entry.bundle_id);
    if (options.open_apps.kind != OpenAppRule::Kind::Defer || found == station.installed.end()) {
        return {};
    }
    const std::vector<unsigned> users =
        users_running_inside(found->second.path, platform::running_programs(), options.scope);
    open = !users.empty();
    std::vector<std::string> names;
    if (options.scope.for_the_system()) {
        for (const unsigned uid : users) {
            names.push_back(user_name(uid));
        }
    }
    return names;
}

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
    case Action::Revert:
        return "revenir";
    }
    return "";
}

// One failure decides the code wherever it stands in the list; a deferral counts only when nothing
// failed. Done, Deferred, Failed gives exit_failed, and Done, Deferred gives exit_deferred. An
// empty list, or one with nothing but NothingToDo and Planned, gives exit_done.
int exit_status(const std::vector<ActionOutcome>& outcomes) {
    bool deferred = false;
    for (const ActionOutcome& outcome : outcomes) {
        if (outcome.kind == ActionOutcome::Kind::Failed) {
            return exit_failed;
        }
        deferred = deferred || outcome.kind == ActionOutcome::Kind::Deferred;
    }
    return deferred ? exit_deferred : exit_done;
}

// Failed, Deferred and Planned count as acted too: the question is whether there was something to
// do, not whether it succeeded.
bool acted(const ActionOutcome& outcome) {
    return outcome.kind != ActionOutcome::Kind::NothingToDo;
}

// Only Install and Update can select an app here; the other actions get an empty list. The result
// points into station.apps, so adding or removing entries there would leave it dangling.
std::vector<const AppEntry*> every_app_for(const Station& station, Action action) {
    std::vector<const AppEntry*> apps;
    for (const AppEntry& entry : station.apps) {
        if (is_excluded(station, entry.bundle_id)) {
            continue;
        }
        // A pin the source cannot give is the administrator's to hear of: --tout takes it too.
        const AppState state = app_state(station, entry);
        if ((action == Action::Install && state == AppState::NotInstalled) ||
            (action == Action::Update &&
             (state == AppState::UpdateAvailable || entry.offer_failure))) {
            apps.push_back(&entry);
        }
    }
    return apps;
}

// The counterpart of every_app_for: it tells which apps the action would have concerned, had the
// administrator not excluded or pinned them. Apps with nothing to do for another reason stay
// unmentioned. When an app is both excluded and pinned, the exclusion is the reason given.
std::vector<ActionOutcome> left_out_of_all(const Station& station, Action action,
                                           ProgressView& view) {
    std::vector<ActionOutcome> left;
    for (const AppEntry& entry : station.apps) {
        // The update the pin holds back (the app at its pin, the source offering more).
        const std::optional<std::string> pin =
            action == Action::Update ? pin_holding_back(station, entry) : std::nullopt;
        // For an update the question goes to app_status, which is not handed the station, where
        // app_state is. The pin is weighed separately below, so an update it holds back can still
        // be seen here.
        const bool would_act =
            (action == Action::Install && app_state(station, entry) == AppState::NotInstalled) ||
            (action == Action::Update && app_status(entry, station.installed).update_available);
        if (!would_act) {
            continue;
        }
        std::string why;
        if (is_excluded(station, entry.bundle_id)) {
            why = "laissée de côté : exclue par l'administrateur.";
        } else if (pin) {
            why = "laissée de côté : épinglée à " + *pin + " par l'administrateur.";
        } else {
            continue;
        }
        // The final `true` marks an app left out of the whole run; the outcomes built by
        // run_actions do not set that field.
        left.push_back({&entry, action, ActionOutcome::Kind::NothingToDo, why, true});
        view.outcome(true, named(entry.name, why));
    }
    return left;
}

// Adds exactly one step per app, in the order of `apps`, and carries out none of them. The station
// is not const because returning to a named version rewrites that app's entry. The helpers below
// each end in one push, so a branch of the switch must call just one of them.
std::vector<AppStep> plan_actions(Station& station, Action action,
                                  const std::vector<const AppEntry*>& apps,
                                  const RunOptions& options) {
    std::vector<AppStep> plan;
    const auto say = [&](const AppEntry* entry, ActionOutcome::Kind kind, std::string text) {
        plan.push_back({AppStep::Kind::Say, entry, std::move(text), kind});
    };
    const auto nothing = [&](const AppEntry* entry, std::string why) {
        say(entry, ActionOutcome::Kind::NothingToDo, std::move(why));
    };
    const auto failed = [&](const AppEntry* entry, std::string why) {
        say(entry, ActionOutcome::Kind::Failed, std::move(why));
    };
    // An open app left as it is, by the rule: its work is deferred, and an update fetched ahead
    // when `fetch` (its outcome then comes with the fetch's).
    const auto deferred_while_open = [&](const AppEntry* entry, const DeferredText& deferred_text,
                                         bool fetch = false) {
        bool open = false;
        const std::vector<std::string> users = open_by(station, *entry, options, open);
        if (open) {
            // A fetch needs both the caller's request and the option; otherwise the step is a
            // plain Defer. Returning true tells the caller that the app already has its step, and
            // adding another would make it act on an open app.
            plan.push_back(
                {fetch && options.fetch_ahead ? AppStep::Kind::FetchAhead : AppStep::Kind::Defer,
                 entry, deferred_text(users), ActionOutcome::Kind::Deferred});
        }
        return open;
    };
    const auto install = [&](const AppEntry* entry, const AppStatus& status) {
        // An app that is not installed is never found open, so it passes straight through. A
        // reinstallation is deferred without a fetch, since it brings no newer version, and so is
        // the app that updated_last picks out.
        if (deferred_while_open(entry, deferred_update_text,
                                status.update_available && !updated_last(*entry))) {
            return;
        }
        // The order of the tests matters: `installed` is read only once it is known to be there,
        // and goes_back is asked before the plain update. Going from 3.1 to 3.0 reads "reviendrait
        // de 3.1 à 3.0", not "mettrait à jour".
        const std::string what =
            !status.installed ? "installerait " + entry->version
            : status.update_available && entry->goes_back
                ? "reviendrait de " + status.installed->version + " à " + entry->version
            : status.update_available
                ? "mettrait à jour " + status.installed->version + " → " + entry->version
                : "réinstallerait " + entry->version;
        plan.push_back({AppStep::Kind::Install, entry, what + what_it_brings(station, *entry)});
    };
    // The kept copy put back: "version précédente remise", or the version named.
    const auto restore = [&](const AppEntry* entry, const AppStatus& status, std::string what,
                             std::string done) {
        // The app must be installed, as its path is read here without a test. `what` is the dry
        // run's sentence; `done` waits in the step until run_actions adds the restored path to it.
        if (!deferred_while_open(entry, deferred_revert_text)) {
            plan.push_back({AppStep::Kind::RestoreKept, entry, std::move(what),
                            ActionOutcome::Kind::Done, status.installed->path, std::move(done)});
        }
    };
    // "revenir APP VERSION": to any version the catalogue lists, from the kept copy when it is
    // that version, else downloaded and checked as any install.
    const auto revert_to_listed = [&](const AppEntry* entry, const AppStatus& status,
                                      const std::string& version) {
        const std::optional<fs::path> kept = kept_previous_version(entry->bundle_id, station.scope);
        // A kept copy whose information cannot be read is treated as if none were kept, so the
        // version is then looked for in the catalogue.
        const std::optional<BundleInfo> kept_info =
            kept ? read_bundle_info(*kept) : std::optional<BundleInfo>();
        const AppOffers* offers = entry->online ? &entry->online->offers : nullptr;
        if (status.installed->version == version) {
            // The cheapest way is tried first. With 3.0 installed and 2.0 kept, asking for 3.0
            // does nothing, 2.0 puts the kept copy back without a download, and 1.0 must be among
            // the catalogue's offers. A station fed by a folder has no offers, so there only the
            // first two can succeed.
            nothing(entry, "déjà en " + version + " : rien à faire.");
        } else if (kept_info && kept_info->version == version) {
            restore(entry, status, "remettrait la " + version + " gardée",
                    "version " + version + " remise");
        } else if (!offers || !offers->find(version)) {
            failed(entry, "la version " + version + " n'est pas " +
                              (offers && offers->is_withdrawn(version)
                                   ? "proposée : l'éditeur l'a retirée."
                                   : "proposée par le catalogue."));
        } else {
            // The station's own entry becomes that version's offer: the administrator named it.
            AppEntry& target = *std::find_if(station.apps.begin(), station.apps.end(),
                                             [&](const AppEntry& e) { return &e == entry; });
            // The entry is found by address, so `entry` must point into station.apps: for a copy
            // the search would reach the end and the dereference would be invalid. The change is
            // made in place, and the status has to be computed again afterwards because it depends
            // on the version now offered.
            apply_version_choice(target, {VersionChoice::Kind::GoBack, version, ""});
            target.goes_back = true;
            install(&target, app_status(target, station.installed));
        }
    };
    for (const AppEntry* entry : apps) {
        const AppStatus status = app_status(*entry, station.installed);
        // A folder offers one version: a pin to another holds its updates back when the app is
        // at its pin, and cannot be had otherwise.
        const std::optional<std::string> pin = pin_holding_back(station, *entry);
        // With a pin at 1.2 and a source offering 1.3, an installed 1.2 is simply held there,
        // while an installed 1.1, or no installed copy, has a pin that cannot be met.
        const bool at_pin = pin && status.installed && status.installed->version == *pin;
        const std::string pinned = pin ? "épinglée à " + *pin +
                                             " par l'administrateur : la version " +
                                             entry->version + " n'est pas installée."
                                       : "";
        const std::string pin_unmet = pin ? "la version " + *pin +
                                                " épinglée par l'administrateur n'est pas "
                                                "proposée par la source (elle propose " +
                                                entry->version + ")."
                                          : "";
        // A failed offer stops only the actions that need something from the source. Tidying,
        // uninstalling and reverting go on, as they can work from what is already on the disk.
        const bool needs_a_version = action == Action::Install || action == Action::Update;
        if (needs_a_version && entry->offer_failure) {
            failed(entry, *entry->offer_failure);
            continue;
        }
        switch (action) {
        case Action::Install:
            // The pin is tested before the versions, so `reinstall` does not get past it. Without
            // a pin, Install also updates an app that is installed but behind; only an up-to-date
            // copy needs `reinstall` to be installed again.
            if (pin) {
                at_pin ? nothing(entry, pinned) : failed(entry, pin_unmet);
            } else if (status.installed && !status.update_available && !options.reinstall) {
                nothing(entry, "déjà installée, à jour : rien à faire.");
            } else {
                install(entry, status);
            }
            break;
        case Action::Update:
            if (!status.installed) {
                nothing(entry, "non installée : rien à mettre à jour.");
            } else if (pin) {
                at_pin ? nothing(entry, pinned) : failed(entry, pin_unmet);
            } else if (!status.update_available) {
                nothing(entry, "déjà à jour.");
            } else {
                install(entry, status);
            }
            break;
        case Action::Tidy:
            if (!status.installed) {
                nothing(entry, "non installée : rien à ranger.");
            } else if (is_in_place(*entry, *status.installed, station.install_dir, station.scope)) {
                nothing(entry, "déjà rangée.");
            } else {
                plan.push_back({AppStep::Kind::Tidy, entry,
                                "rangerait dans " + path_text(station.install_dir),
                                ActionOutcome::Kind::Done, status.installed->path});
            }
            break;
        case Action::Uninstall:
            if (!status.installed) {
                nothing(entry, "non installée : rien à désinstaller.");
            } else if (!deferred_while_open(entry, deferred_uninstall_text)) {
                plan.push_back({AppStep::Kind::Uninstall, entry,
                                "irait à la Corbeille : " + path_text(status.installed->path),
                                ActionOutcome::Kind::Done, status.installed->path});
            }
            break;
        case Action::Revert:
            // A named version matters only for an installed app. Without one installed, the next
            // branch answers the same thing whether a version was named or not.
            if (options.revert_to && status.installed) {
                revert_to_listed(entry, status, *options.revert_to);
            } else if (!status.installed) {
                nothing(entry, "non installée : rien à remettre.");
            } else if (const std::optional<fs::path> kept =
                           kept_previous_version(entry->bundle_id, station.scope);
                       !kept) {
                nothing(entry, "aucune version précédente gardée.");
            } else {
                // `kept` is still in scope in this branch, and the test above has made sure that
                // it holds a path.
                restore(entry, status,
                        "remettrait " + path_text(kept->filename()) + " de la version précédente",
                        "version précédente remise");
            }
            break;
        }
    }
    return plan;
}

// The plan is complete before the first step runs, so it does not see what earlier steps change.
// Outcomes do not follow the order of `apps`: those settled in the loop come first, then those of
// the tasks as they end, then the launcher's.
std::vector<ActionOutcome> run_actions(Station& station, Action action,
                                       const std::vector<const AppEntry*>& apps, ProgressView& view,
                                       const RunOptions& options) {
    const std::vector<AppStep> plan = plan_actions(station, action, apps, options);
    std::vector<ActionOutcome> outcomes;
    const auto say = [&](const AppEntry* entry, ActionOutcome::Kind kind, std::string text) {
        outcomes.push_back({entry, action, kind, std::move(text)});
        if (kind != ActionOutcome::Kind::NothingToDo) {
            // The text is read back from the stored outcome because `text` has just been moved
            // into it. An app with nothing to do is recorded for the caller but not shown.
            view.outcome(kind == ActionOutcome::Kind::Done || kind == ActionOutcome::Kind::Planned,
                         named(entry->name, outcomes.back().text));
        }
    };
    // A dry run says the plan, and does nothing of it.
    if (options.dry_run) {
        for (const AppStep& step : plan) {
            // These three kinds keep the outcome the plan gave them, since they would be told in
            // the same way in a real run; a step that would change something becomes Planned. A
            // FetchAhead is thus announced as deferred, and nothing is fetched.
            const bool said = step.kind == AppStep::Kind::Say ||
                              step.kind == AppStep::Kind::Defer ||
                              step.kind == AppStep::Kind::FetchAhead;
            say(step.entry, said ? step.outcome : ActionOutcome::Kind::Planned, step.text);
        }
        return outcomes;
    }
    Tasks tasks(station, view, options);
    // The launcher replacing itself ends nothing here, but it quits and reopens the window:
    // it comes once the others have ended, as "Tout mettre à jour" does.
    const AppEntry* launcher = nullptr;
    for (const AppStep& step : plan) {
        const AppEntry* entry = step.entry;
        switch (step.kind) {
        case AppStep::Kind::Say:
            say(entry, step.outcome, step.text);
            break;
        case AppStep::Kind::Defer:
            log_line(entry->name + " : " + step.text);
            say(entry, ActionOutcome::Kind::Deferred, step.text);
            break;
        case AppStep::Kind::FetchAhead:
            log_line(entry->name + " : " + step.text);
            tasks.fetch_ahead(*entry, step.text); // said with what came of the fetch
            break;
        case AppStep::Kind::Install:
            // Only remembered here, not started: its task begins after the first wait below.
            if (updated_last(*entry)) {
                launcher = entry;
            } else {
                tasks.install(*entry);
            }
            break;
        case AppStep::Kind::Tidy:
            tasks.tidy(*entry, step.installed_path);
            break;
        case AppStep::Kind::Uninstall:
            // By the worker, the agent does both the closing and the removal, and its reply
            // carries the text to show. Otherwise close_by_rule must succeed before uninstall_app
            // is called, and a failure to close is reported as a deferral, not as an error.
            if (options.scope.by_worker) {
                // The superuser's worker: the privileged part closes it by the rule and trashes it.
                const Result<AgentReply> trashed =
                    ask_agent(AgentRequest::Uninstall, entry->bundle_id);
                if (trashed.deferred()) {
                    log_line(entry->name + " : " + trashed.error());
                }
                say(entry,
                    trashed              ? ActionOutcome::Kind::Done
                    : trashed.deferred() ? ActionOutcome::Kind::Deferred
                                         : ActionOutcome::Kind::Failed,
                    trashed ? trashed->text : trashed.error());
            } else if (const Result<std::vector<unsigned>> closed =
                           close_by_rule(entry->bundle_id, step.installed_path, options.open_apps,
                                         deferred_uninstall_text, options.scope);
                       !closed) {
                // Whoever has it open keeps it: an app is never taken from under its user.
                log_line(entry->name + " : " + closed.error());
                say(entry, ActionOutcome::Kind::Deferred, closed.error());
            } else {
                // This outcome skips `say` because its text goes to the view as it is, without the
                // app's name put in front.
                const UninstallOutcome trashed = uninstall_app(step.installed_path, entry->name,
                                                               entry->bundle_id, options.scope);
                outcomes.push_back(
                    {entry, action,
                     trashed.ok ? ActionOutcome::Kind::Done : ActionOutcome::Kind::Failed,
                     trashed.text});
                view.outcome(trashed.ok, trashed.text);
            }
            break;
        case AppStep::Kind::RestoreKept: {
            // Both ways give the path of the restored copy or a failure that may be a deferral, so
            // one report serves for the two. A success reads, for example, "version 1.4 remise
            // (/Applications/Notes.app)."
            const Result<fs::path> restored =
                options.scope.by_worker
                    ? restored_by_front(entry->bundle_id)
                    : restore_previous_version(entry->name, entry->bundle_id, step.installed_path,
                                               options.open_apps, options.scope);
            say(entry,
                restored              ? ActionOutcome::Kind::Done
                : restored.deferred() ? ActionOutcome::Kind::Deferred
                                      : ActionOutcome::Kind::Failed,
                restored ? step.done + " (" + path_text(*restored) + ")." : restored.error());
            break;
        }
        }
    }
    // This wait must come before the launcher's install: it returns once every task started so far
    // has ended, fetches included. The second wait then has the launcher alone to follow.
    tasks.wait(outcomes, action);
    if (launcher) {
        tasks.install(*launcher);
        tasks.wait(outcomes, action);
    }
    // The map still describes the apps as they were before the plan, so it is scanned again once
    // no task is left. A dry run returns earlier and keeps the old one.
    station.installed = scan_installed_apps(station.install_dir, station.scope);
    return outcomes;
}

} // namespace morvane::poste
