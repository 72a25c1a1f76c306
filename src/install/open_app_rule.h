#pragma once

#include "app/run_scope.h"
#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What an install, an uninstall or a return to the previous version does with an app that is
// open: the window's rule and the station tool's, the texts that say the work was put off, and
// the quitting and reopening of the app's copies.
namespace morvane {

namespace fs = std::filesystem;

// What an install does with the app when its installed copy is open as the new copy is ready.
struct OpenAppRule {
    enum class Kind {
        // The window, once the user answered the question that named every copy running: each
        // copy is asked to quit (10 seconds at most), and the app reopened once the new copy is
        // in place.
        QuitAndReopen,
        // The station tool, and the window when no copy ran as it was asked: an open installed
        // copy is left as it is, and its update deferred; nothing is quit.
        Defer,
        // The station tool's maintenance window: every copy of the app is asked to quit, and its
        // update deferred when one is still open after `wait`; reopened for whoever had it open.
        QuitOrDefer,
    } kind = Kind::QuitAndReopen;
    std::chrono::seconds wait{0};
    bool operator==(const OpenAppRule&) const = default;
};

// How an install goes about the app's copies: the open one, its own running copy, the replaced
// one. One value from the caller down to the copy's putting in place.
struct InstallOptions {
    // Whether the launcher replacing its own running copy relaunches itself (the window); the
    // station tool, which runs beside it, never does.
    bool may_relaunch = true;
    // What becomes of the app when it is open: the window quits it, the station tool defers it.
    OpenAppRule open_app;
    // Whether the replaced copy is kept for "revenir" (the station tool's) rather than trashed.
    bool keep_replaced = false;
    // Whose run it is: how the install folder is opened, whose the copy is, whose open apps
    // count and are named.
    RunScope scope;
    bool operator==(const InstallOptions&) const = default;
};

// The text of an update deferred because the app is open: "mise à jour différée (ouverte)."
// for the user's own app, "mise à jour différée, ouverte par marie." (and "… par marie et
// paul.") when the superuser names whose it is. The same for an uninstall ("désinstallation
// différée…") and a return to the previous version, below.
std::string deferred_update_text(const std::vector<std::string>& users);
using DeferredText = std::function<std::string(const std::vector<std::string>& users)>;
std::string deferred_uninstall_text(const std::vector<std::string>& users);
// "retour à la version précédente différé (ouverte)."
std::string deferred_revert_text(const std::vector<std::string>& users);

// The station tool's rule for an installed copy about to be replaced or removed, by the path of
// the programs that run: the users (ids) who had it open and saw it quit. An open app is
// deferred (the superuser names whose it is), or in a maintenance window asked to quit and
// waited for, and deferred when it is still open after the rule's wait.
Result<std::vector<unsigned>> close_by_rule(const std::string& bundle_id, const fs::path& bundle,
                                            const OpenAppRule& rule, const DeferredText& text,
                                            const RunScope& scope);

// Asks the app to quit (every copy of this user's that runs, wherever it lies) and waits up to
// 10 seconds; true when no copy runs any more.
bool quit_app(const std::string& bundle_id, const RunScope& scope);

void open_bundle(const fs::path& bundle);

// Whom the app is reopened for once its new copy is in place.
struct Reopening {
    bool own = false;                  // for the running user
    std::vector<unsigned> other_users; // for these users (the superuser's agent)
};

// Deals with the open app by the rule before its copy at `destination` is replaced
// (`installed`: there is one there): the window quits every copy it asked about; the station
// tool defers an open installed copy (naming whose it is when the superuser runs it), or in a
// maintenance window asks it to quit and waits. Whom to reopen it for, or the deferral.
Result<Reopening> close_app(const std::string& name, const std::string& bundle_id, bool installed,
                            const fs::path& destination, const OpenAppRule& rule,
                            const DeferredText& text, const RunScope& scope);

// Reopens the app's new copy for those it was closed for.
void reopen(const Reopening& reopening, const fs::path& destination);

} // namespace morvane
