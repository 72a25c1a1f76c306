// morvane-poste: the station tool as its users run it (see the whole tool's own help). This is
// its front, the one part of it that runs with the superuser's privileges in the superuser's run.
//
// A user's run is the whole tool's, which the front becomes at once (one process, as ever). The
// superuser's run of a command whose road the worker can take is two processes: the front keeps
// the privileged part's few tasks, from a fixed table (app/agent_link.h), and starts the whole
// tool as the transfer account, which reads the station, talks to the network, makes the copies
// and asks the front for what it may not do itself. Any other command runs the whole tool as the
// superuser, as one process: its road still needs the superuser's hands.
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/run_scope.h"
#include "app/settings.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "enligne/server_settings.h"
#include "enligne/transfer_account.h"
#include "garde/agent_service.h"
#include "garde/whole_tool.h"
#include "install/requests.h"
#include "install/tool_runner.h"
#include "install/trash.h"
#include "poste/command_line.h"
#include "poste/station_settings.h"
#include "poste/superuser.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane;
using poste::Arguments;
using poste::Command;

constexpr int exit_failed = 1;
constexpr int exit_unusable = 3;

// Whether any account may list the folder: the worker reads a source folder as anyone may. One
// that only some may read stays the superuser's, in a run of one process.
bool anyone_may_list(const fs::path& folder) {
    struct stat info {};
    if (!folder.is_absolute() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_mode & S_IROTH) == 0) {
        return false;
    }
    for (fs::path up = folder;; up = up.parent_path()) {
        if (::stat(up.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (up == up.parent_path()) {
            return true;
        }
    }
}

// The runs the worker takes whole: a listing, and the installs, updates (the follow-up of
// deferred ones too), uninstalls, tidies, returns to an earlier version and the users' requests,
// from the server or from a source folder anyone may list, while gere.json can be used.
bool worker_takes(const Command& command, const Arguments& arguments,
                  const ManagedSettings& managed, const StartupSettings& settings) {
    const std::string_view name = command.name;
    const bool readable_source =
        settings.online || (settings.source_dir && anyone_may_list(*settings.source_dir));
    if (arguments.help || name == "liste") {
        return name == "liste" && readable_source;
    }
    const bool taken = name == "installer" || name == "mettre-a-jour" || name == "desinstaller" ||
                       name == "revenir" || name == "ranger" || name == "demandes";
    return taken && !managed.error && readable_source;
}

[[noreturn]] void become_whole_tool(const fs::path& tool, char** argv) {
    ::execv(tool.c_str(), argv);
    std::fprintf(stderr, "morvane-poste : outil introuvable (%s) : %s\n",
                 printable_text(tool.native()).c_str(), std::strerror(errno));
    std::exit(exit_failed);
}

} // namespace

int main(int argc, char** argv) {
    bool superuser = ::geteuid() == 0;
#ifdef MORVANE_TEST_SEAMS
    // The tests' own build: their system folders, server, key and unpacker, and their runs of a
    // user's tool or of the superuser's as one process (the benches' baseline).
    if (const char* root = std::getenv("MORVANE_TEST_SYSTEM_ROOT"); root && *root) {
        set_system_root(root);
    }
    for (const char* variable : {"MORVANE_TEST_USER_RUN", "MORVANE_TEST_ONE_PROCESS"}) {
        if (const char* set = std::getenv(variable); set && *set) {
            superuser = false;
        }
    }
    if (const char* unpacker = std::getenv("MORVANE_TEST_UNPACKER"); unpacker && *unpacker) {
        set_tool_override("/usr/bin/ditto", unpacker);
    }
    const char* server = std::getenv("MORVANE_TEST_SERVER");
    const char* key = std::getenv("MORVANE_TEST_PUBLISHER_KEY");
    if (server && key) {
        set_server_settings({server, key});
    }
#endif
    const fs::path tool = whole_tool_program();
    const Command* command = argc > 1 ? poste::find_command(argv[1]) : nullptr;
    if (!superuser || !command) {
        become_whole_tool(tool, argv);
    }
    Arguments arguments;
    if (poste::parse_arguments(*command, argc - 2, argv + 2, arguments)) {
        become_whole_tool(tool, argv); // which says what is wrong
    }
    // Another user's run is that user's from the start: the whole tool never runs as the
    // superuser for it. A switch that cannot be made is the whole tool's to say, as ever.
    if (arguments.user) {
        poste::become_named_user(*arguments.user);
        become_whole_tool(tool, argv);
    }
    set_log_actor("morvane-poste");
    set_log_echo(false);
    set_log_scope(RunScope::system());
    // The file's faults are the worker's to tell: it reads it as ever, and stops on them.
    FrontRun run{.managed = read_managed_settings(false)};
    // The source and the install folder as the whole tool finds them.
    const StartupSettings settings =
        poste::station_settings(arguments.choice, run.managed, RunScope::system());
    if (!worker_takes(*command, arguments, run.managed, settings)) {
        become_whole_tool(tool, argv);
    }
    std::signal(SIGPIPE, SIG_IGN);
    make_privileged_folders();
    const Result<RunAccount> account = find_transfer_account(run.managed.transfer_account);
    if (!account) {
        std::fprintf(stderr, "Erreur : %s.\n", printable_text(account.error()).c_str());
        return exit_unusable;
    }
    run.account = *account;
    // The archive of a version without a file list is unpacked by the same account.
    set_transfer_account(*account);
    run.install_setting = settings.install_dir;
    if (!settings.online) {
        run.source_folder = settings.source_dir;
    }
    run.open_apps = poste::open_app_rule_of(arguments);
    run.deferred_run = arguments.deferred_only;
    run.deadlines = {run.managed.deadline_hours, run.managed.notice_minutes};
    if (std::string_view(command->name) != "liste" && !arguments.dry_run &&
        !arguments.deferred_only) {
        empty_system_trash(std::time(nullptr));
        if (Status spool = make_request_spool(); !spool) {
            log_line("dossier des demandes : " + spool.error());
        }
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return run_with_worker(tool, args, run);
}
