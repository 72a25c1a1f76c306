#pragma once

#include "install/install_pipeline.h"
#include "poste/progress.h"
#include "poste/station.h"

#include <string>
#include <vector>

namespace morvane::poste {

enum class Action { Install, Update, Uninstall, Tidy };

// The command's word for the action: "installer", "mettre-a-jour", "desinstaller", "ranger".
const char* action_word(Action action);

// What became of one app of the command.
struct ActionOutcome {
    const AppEntry* entry = nullptr;
    Action action = Action::Install;
    enum class Kind { Done, Failed, NothingToDo, Deferred } kind = Kind::NothingToDo;
    std::string text;
};

// Does what the command asks of each app, as the window would: installs, updates and tidies run
// at once (the launcher's own update last, once the others have ended), each app's outcome is
// written as it comes. An installed app that is open is dealt with by `open_apps`: by default
// left as it is, its update deferred before anything is downloaded. The installed apps are
// scanned again at the end.
std::vector<ActionOutcome> run_actions(Station& station, Action action,
                                       const std::vector<const AppEntry*>& apps,
                                       ProgressView& view, const OpenAppRule& open_apps);

// The apps `--tout` means for an action: every app not installed, or every app with an update.
std::vector<const AppEntry*> every_app_for(const Station& station, Action action);

} // namespace morvane::poste
