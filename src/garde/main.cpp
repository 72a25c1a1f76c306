// morvane-poste: the station tool as its users run it (see the whole tool's own help). This is
// its front, the one part of it that runs with the superuser's privileges in the superuser's run.
//
// A user's run is the whole tool's, which the front becomes at once (one process, as ever). The
// superuser's run of a command whose road the worker can take is two processes: the front keeps
// the privileged part's few tasks, from a fixed table (app/agent_link.h), and starts the whole
// tool as the transfer account, which reads the station, talks to the network and asks the front
// for what it may not do itself. Any other command runs the whole tool as the superuser, as one
// process: its road still needs the superuser's hands.
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/run_scope.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "enligne/transfer_account.h"
#include "garde/agent_service.h"
#include "garde/whole_tool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane;

constexpr int exit_failed = 1;
constexpr int exit_unusable = 3;

// The commands the worker takes whole: their road asks the privileged part only for what the
// table holds. A run for another user (`--utilisateur`) becomes that user in the whole tool.
bool worker_takes(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "liste") {
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--utilisateur" || argument.starts_with("--utilisateur=")) {
            return false;
        }
    }
    return true;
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
    // The tests' own build: their system folders, and their runs of a user's tool or of the
    // superuser's as one process (the benches' baseline).
    if (const char* root = std::getenv("MORVANE_TEST_SYSTEM_ROOT"); root && *root) {
        set_system_root(root);
    }
    for (const char* variable : {"MORVANE_TEST_USER_RUN", "MORVANE_TEST_ONE_PROCESS"}) {
        if (const char* set = std::getenv(variable); set && *set) {
            superuser = false;
        }
    }
#endif
    const fs::path tool = whole_tool_program();
    if (!superuser || !worker_takes(argc, argv)) {
        become_whole_tool(tool, argv);
    }
    std::signal(SIGPIPE, SIG_IGN);
    set_log_actor("morvane-poste");
    set_log_echo(false);
    set_log_scope(RunScope::system());
    make_privileged_folders();
    // The file's faults are the worker's to tell: it reads it as ever, and stops on them.
    const ManagedSettings managed = read_managed_settings(false);
    const Result<RunAccount> account = find_transfer_account(managed.transfer_account);
    if (!account) {
        std::fprintf(stderr, "Erreur : %s.\n", printable_text(account.error()).c_str());
        return exit_unusable;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return run_with_worker(tool, args, *account, managed);
}
