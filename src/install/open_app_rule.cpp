#include "install/open_app_rule.h"

#include "app/paths.h"
#include "base/users.h"
#include "install/running_apps.h"
#include "install/tools.h"
#include "platform/platform.h"

#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

constexpr auto quit_timeout = std::chrono::seconds(10);
constexpr auto quit_poll_interval = std::chrono::milliseconds(250);

std::vector<std::string> names_of(const std::vector<unsigned>& users) {
    std::vector<std::string> names;
    for (const unsigned uid : users) {
        names.push_back(user_name(uid));
    }
    return names;
}

Fail deferred(const std::vector<unsigned>& users, const DeferredText& text, const RunScope& scope) {
    // The superuser's agent says whose it is; a user's own run needs no name.
    const bool name_them = scope.for_the_system();
    return Fail{text(name_them ? names_of(users) : std::vector<std::string>{}),
                Fail::Why::Deferred};
}

// The window's way, once the user answered the question that named every copy running: each
// copy of the app (wherever it runs) is asked to quit, as the question said.
Result<Reopening> quit_for_the_user(const std::string& name, const std::string& bundle_id,
                                    const RunScope& scope) {
    if (running_copies(bundle_id, platform::running_programs(), scope).bundles.empty()) {
        return Reopening{};
    }
    if (!quit_app(bundle_id, scope)) {
        return Fail{name + " ne se ferme pas : la quitter puis recommencer."};
    }
    return Reopening{.own = true};
}

// The station tool's way: only the installed copy counts, by the path of the programs that run;
// an open one is deferred, or (a maintenance window) asked to quit and waited for.
Result<Reopening> quit_or_defer(const std::string& bundle_id, bool installed,
                                const fs::path& destination, const OpenAppRule& rule,
                                const DeferredText& text, const RunScope& scope) {
    if (!installed) {
        return Reopening{};
    }
    const Result<std::vector<unsigned>> closed =
        close_by_rule(bundle_id, destination, rule, text, scope);
    if (!closed) {
        return closed.failure();
    }
    Reopening reopening;
    const unsigned me = ::geteuid();
    for (const unsigned uid : *closed) {
        if (uid == me) {
            reopening.own = true;
        } else {
            reopening.other_users.push_back(uid);
        }
    }
    return reopening;
}

} // namespace

Result<Reopening> close_app(const std::string& name, const std::string& bundle_id, bool installed,
                            const fs::path& destination, const OpenAppRule& rule,
                            const DeferredText& text, const RunScope& scope) {
    if (rule.kind == OpenAppRule::Kind::QuitAndReopen) {
        return quit_for_the_user(name, bundle_id, scope);
    }
    return quit_or_defer(bundle_id, installed, destination, rule, text, scope);
}

void reopen(const Reopening& reopening, const fs::path& destination) {
    if (reopening.own) {
        open_bundle(destination);
    }
    for (const unsigned uid : reopening.other_users) {
        start_tool(tools::as_user(uid, tools::open_app(destination)));
    }
}

namespace {

// "{work} différée (ouverte).", or "{work} différée, ouverte par marie et paul." ("différé" for
// a work of the masculine).
std::string deferred_text(std::string_view work, bool feminine,
                          const std::vector<std::string>& users) {
    const std::string put_off = std::string(work) + (feminine ? " différée" : " différé");
    if (users.empty()) {
        return put_off + " (ouverte).";
    }
    std::string listed;
    for (std::size_t i = 0; i < users.size(); ++i) {
        listed += (i == 0 ? "" : i + 1 == users.size() ? " et " : ", ") + users[i];
    }
    return put_off + ", ouverte par " + listed + ".";
}

} // namespace

std::string deferred_update_text(const std::vector<std::string>& users) {
    return deferred_text("mise à jour", true, users);
}

std::string deferred_uninstall_text(const std::vector<std::string>& users) {
    return deferred_text("désinstallation", true, users);
}

std::string deferred_revert_text(const std::vector<std::string>& users) {
    return deferred_text("retour à la version précédente", false, users);
}

Result<std::vector<unsigned>> close_by_rule(const std::string& bundle_id, const fs::path& bundle,
                                            const OpenAppRule& rule, const DeferredText& text,
                                            const RunScope& scope) {
    const std::vector<platform::RunningProgram> running = platform::running_programs();
    if (users_running_inside(bundle, running, scope).empty()) {
        return std::vector<unsigned>{};
    }
    if (rule.kind != OpenAppRule::Kind::QuitOrDefer) {
        return deferred(users_running_inside(bundle, running, scope), text, scope);
    }
    // Asking the app to quit ends every copy of it that runs, wherever it lies: each is waited
    // for, in each session it runs in.
    const std::vector<unsigned> users = running_copies(bundle_id, running, scope).users;
    const unsigned me = ::geteuid();
    for (const unsigned uid : users) {
        const ToolCommand quit = tools::ask_app_to_quit(bundle_id);
        run_tool(uid == me ? quit : tools::as_user(uid, quit));
    }
    const auto deadline = std::chrono::steady_clock::now() + rule.wait;
    for (;;) {
        const std::vector<unsigned> still =
            running_copies(bundle_id, platform::running_programs(), scope).users;
        if (still.empty()) {
            return users;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return deferred(still, text, scope);
        }
        std::this_thread::sleep_for(quit_poll_interval);
    }
}

bool quit_app(const std::string& bundle_id, const RunScope& scope) {
    run_tool(tools::ask_app_to_quit(bundle_id));
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        if (running_copies(bundle_id, platform::running_programs(), scope).bundles.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() - asked > quit_timeout) {
            return false;
        }
        std::this_thread::sleep_for(quit_poll_interval);
    }
}

void open_bundle(const fs::path& bundle) {
    start_tool(tools::open_app(bundle));
}

} // namespace morvane
