#pragma once

#include "install/install_pipeline.h"
#include "install/requests.h"
#include "poste/progress.h"
#include "poste/station.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane::poste {

enum class Action { Install, Update, Uninstall, Tidy, Revert };

// The command's word for the action: "installer", "mettre-a-jour", "desinstaller", "ranger",
// "revenir".
const char* action_word(Action action);

// How the run acts.
struct RunOptions {
    // An open app: left as it is (its update deferred), or asked to quit in a maintenance window.
    OpenAppRule open_apps{OpenAppRule::Kind::Defer};
    bool reinstall = false; // "installer" also installs an app already there at the offered version
    bool dry_run = false;   // says what each app would get, and changes nothing
    // "revenir APP VERSION": the version to go to, one the catalogue lists.
    std::optional<std::string> revert_to;
    // An open app's update, deferred, is fetched ahead into the cache, to go in once it closes.
    bool fetch_ahead = true;
    // Whose run it is: the user's own, or the superuser's for the whole Mac.
    RunScope scope;
};

// What became of one app of the command.
struct ActionOutcome {
    const AppEntry* entry = nullptr;
    Action action = Action::Install;
    // The same results as the agent's answers to requests, in one table of words.
    using Kind = RequestResult;
    Kind kind = Kind::NothingToDo;
    std::string text;
    bool said = false; // its line was printed as it came, though it changed nothing
};

// Whether the outcome changed, or would change, something.
bool acted(const ActionOutcome& outcome);

// The run's status: exit_failed when an app failed, else exit_deferred when one was put off,
// else exit_done.
int exit_status(const std::vector<ActionOutcome>& outcomes);

// What the command does with one app, decided before anything is done: what a dry run prints.
struct AppStep {
    enum class Kind {
        Say,         // nothing to do, or a failure: `outcome`, said, nothing done
        Defer,       // open: the work put off, said and logged
        FetchAhead,  // open: the update put off, and fetched ahead
        Install,     // installed or updated by a task (the launcher's own last)
        Tidy,        // moved to the install folder
        Uninstall,   // to the Trash, unless the rule finds it open
        RestoreKept, // the kept previous copy put back
    } kind = Kind::Say;
    const AppEntry* entry = nullptr;
    // What is said: the outcome's text for Say, Defer and FetchAhead; for the others what a dry
    // run says it would do ("installerait 2.0 (12 ko à télécharger au plus)").
    std::string text;
    ActionOutcome::Kind outcome = ActionOutcome::Kind::NothingToDo;
    fs::path installed_path; // Tidy, Uninstall, RestoreKept: the copy acted on
    std::string done;        // RestoreKept: what its success says ("version précédente remise")
};

// The plan of the command for these apps, by the same rules as the window's (an app at the
// offered version is left as it is unless asked to reinstall, a pinned app is not taken past its
// pin, an open app is dealt with by the rule). "revenir APP VERSION" to a listed version makes
// the station's entry that version's offer.
std::vector<AppStep> plan_actions(Station& station, Action action,
                                  const std::vector<const AppEntry*>& apps,
                                  const RunOptions& options);

// Does the command's plan, as the window would (a dry run only says it): installs, updates and
// tidies run at once (the launcher's own update last, once the others have ended), each app's
// outcome is written as it comes; an open app's update is deferred and fetched ahead, said once
// with what the fetch came to. A replaced copy is kept for "revenir". The installed apps are
// scanned again at the end.
std::vector<ActionOutcome> run_actions(Station& station, Action action,
                                       const std::vector<const AppEntry*>& apps, ProgressView& view,
                                       const RunOptions& options);

// The apps `--tout` means for an action: every app not installed, or every app with an update;
// the apps the administrator excludes are left out.
std::vector<const AppEntry*> every_app_for(const Station& station, Action action);

// The apps `--tout` leaves out that it would have acted on, and why, each said on `view` (the
// administrator excludes them, or pins them below the version offered): nothing to do, said.
std::vector<ActionOutcome> left_out_of_all(const Station& station, Action action,
                                           ProgressView& view);

} // namespace morvane::poste
