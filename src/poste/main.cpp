// morvane-poste: the station tool for administrators. It lists, installs, updates, uninstalls,
// tidies and puts back the suite's apps from a terminal or a management script, with the
// window's rules.
//
//     morvane-poste liste [OPTIONS]
//     morvane-poste installer (APP… | --tout) [OPTIONS]
//     morvane-poste mettre-a-jour (APP… | --tout) [OPTIONS]
//     morvane-poste desinstaller APP… [OPTIONS]
//     morvane-poste ranger APP… [OPTIONS]
//     morvane-poste revenir APP… [OPTIONS]
//     morvane-poste demandes [OPTIONS]
//
// Exit status: 0 done or nothing to do, 1 an action failed, 2 the command line is wrong, 3 the
// source could not be read (or the administrator's file cannot be used, or the superuser's
// folders are not its own), 4 an open app's update was deferred and nothing failed.
#include "app/agent_link.h"
#include "app/launcher_version.h"
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/paths.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "enligne/expansion_worker.h"
#include "enligne/server.h"
#include "enligne/transfer_account.h"
#include "install/requests.h"
#include "install/tool_runner.h"
#include "install/trash.h"
#include "platform/platform.h"
#include "poste/actions.h"
#include "poste/command_line.h"
#include "poste/deferred_run.h"
#include "poste/report.h"
#include "poste/self_service.h"
#include "poste/station.h"
#include "poste/station_report.h"
#include "poste/superuser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane;
using namespace morvane::poste;

int usage_error(const Command* command, const std::string& text) {
    const std::string name = command ? std::string(" ") + command->name : "";
    std::fprintf(stderr, "morvane-poste%s : %s\nVoir « morvane-poste%s --help ».\n", name.c_str(),
                 text.c_str(), name.c_str());
    return exit_usage;
}

std::string candidates_text(const std::vector<const AppEntry*>& candidates) {
    std::string text;
    for (const AppEntry* entry : candidates) {
        // Names from the source: never a line or an escape sequence of their own.
        text += "\n  " + printable_text(entry->name + " (" + entry->bundle_id + ")");
    }
    return text;
}

RunOptions run_options(const Arguments& arguments, const RunScope& scope) {
    RunOptions options;
    options.open_apps = open_app_rule_of(arguments);
    options.reinstall = arguments.reinstall;
    options.dry_run = arguments.dry_run;
    options.scope = scope;
    return options;
}

// The apps the command names, or a usage error's text.
std::optional<std::string> named_apps(const Station& station, const Command& command,
                                      const Arguments& arguments,
                                      std::vector<const AppEntry*>& apps,
                                      std::optional<std::string>& revert_to) {
    if (arguments.all) {
        apps = every_app_for(station, command.action);
    }
    std::vector<std::string> queries = arguments.apps;
    // "revenir APP VERSION": a second word no app answers to is the version to go to.
    if (command.action == Action::Revert && queries.size() == 2 &&
        !find_app(station.apps, queries[1]).entry && find_app(station.apps, queries[0]).entry) {
        revert_to = queries[1];
        queries.pop_back();
    }
    for (const std::string& query : queries) {
        const AppMatch match = find_app(station.apps, query);
        if (!match.entry) {
            const std::string asked = printable_text(query);
            const std::string what =
                match.ambiguous ? "plusieurs apps répondent à « " + asked + " » :"
                                : "aucune app « " + asked + " » dans la source ; apps possibles :";
            return what + candidates_text(match.candidates);
        }
        apps.push_back(match.entry);
    }
    return std::nullopt;
}

// The command, in the scope the tool chose at its start, handed down from here.
int run(const Command& command, const Arguments& arguments, const RunScope& scope) {
    const Report report(arguments.json, arguments.quiet);
    const bool agent = std::string_view(command.name) == "demandes";
    if (agent && !scope.for_the_system()) {
        return usage_error(&command, "réservé à l'agent de l'administrateur (superutilisateur).");
    }
    if (arguments.deferred_only) {
        ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1, arguments.quiet);
        return run_deferred_updates(arguments.choice, run_options(arguments, scope), report, view);
    }
    StationRead read = read_station(arguments.choice, scope);
    if (read.status == exit_usage) {
        return usage_error(&command, printable_text(read.text));
    }
    if (read.station) {
        for (const std::string& warning : read.station->managed.warnings) {
            std::fprintf(stderr, "Attention : gere.json : %s\n", printable_text(warning).c_str());
        }
    }
    const bool listing = std::string_view(command.name) == "liste";
    if (!read.station || !read.source_read) {
        std::fprintf(stderr, "Erreur : %s\n", printable_text(read.text).c_str());
        // What the station holds is told even when its source cannot be read.
        if (listing && read.station) {
            report.print_listing(*read.station, read.text);
            leave_station_report(*read.station);
        } else {
            report.print_failure(read.text);
        }
        return read.status;
    }
    Station& station = *read.station;
    if (!read.text.empty()) {
        std::fprintf(stderr, "Attention : %s\n", printable_text(read.text).c_str());
    }
    if (listing || read.status != exit_done) {
        report.print_listing(station, std::nullopt);
        leave_station_report(station);
        return read.status;
    }
    // (The superuser's worker leaves these to the privileged part, which does them first.)
    if (scope.for_the_system() && !scope.by_worker && !arguments.dry_run) {
        empty_system_trash(std::time(nullptr));
        // The users' windows leave their requests there from the agent's first run on.
        if (Status spool = make_request_spool(); !spool) {
            log_line("dossier des demandes : " + spool.error());
        }
    }
    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1, arguments.quiet);
    std::vector<ActionOutcome> outcomes;
    RequestAnswers answers;
    if (agent) {
        RequestsRun requests = run_requests(station, view, run_options(arguments, scope));
        outcomes = std::move(requests.outcomes);
        answers = std::move(requests.answers);
    } else {
        std::vector<const AppEntry*> apps;
        std::optional<std::string> revert_to;
        if (std::optional<std::string> wrong =
                named_apps(station, command, arguments, apps, revert_to)) {
            return usage_error(&command, *wrong);
        }
        if (arguments.all) {
            outcomes = left_out_of_all(station, command.action, view);
        }
        RunOptions options = run_options(arguments, scope);
        options.revert_to = revert_to;
        const std::vector<ActionOutcome> done =
            run_actions(station, command.action, apps, view, options);
        outcomes.insert(outcomes.end(), done.begin(), done.end());
    }
    report.print_outcomes(station, outcomes);
    if (!arguments.dry_run) {
        // The users' windows of a managed station read what the superuser's agent did; the
        // station's report says what each app's last action came to.
        record_outcomes_of(outcomes, answers, scope);
        record_deferred_of(station, outcomes, std::time(nullptr));
        leave_station_report(station);
    }
    return exit_status(outcomes);
}

// Whether the privileged part started this run as its worker, its channel named in the
// environment: never for a run with the superuser's privileges, which is its own.
bool started_as_worker() {
    const char* channel = std::getenv(agent_channel_variable);
    struct stat link {};
    if (!channel || std::string_view(channel) != "3" || ::geteuid() == 0 ||
        ::fstat(3, &link) != 0 || !S_ISSOCK(link.st_mode)) {
        return false;
    }
    ::unsetenv(agent_channel_variable);
    // The tools it runs get nothing of the channel.
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    set_agent_link(3);
    return true;
}

} // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_TEST_SEAMS
    // Only the tests' own build of the tool: the system folders below a folder of the test's,
    // and the test's server and key, as the tests set them for the code they run themselves.
    // The tool that ships reads no such variable.
    if (const char* root = std::getenv("MORVANE_TEST_SYSTEM_ROOT"); root && *root) {
        set_system_root(root);
    }
    if (const char* worker = std::getenv("MORVANE_TEST_WORKER_PROGRAM"); worker && *worker) {
        set_worker_program(worker);
    }
    if (const char* unpacker = std::getenv("MORVANE_TEST_UNPACKER"); unpacker && *unpacker) {
        set_tool_override("/usr/bin/ditto", unpacker);
    }
    if (const char* version = std::getenv("MORVANE_TEST_MACOS_VERSION"); version && *version) {
        platform::set_system_version(std::string(version));
    }
    const char* server = std::getenv("MORVANE_TEST_SERVER");
    const char* key = std::getenv("MORVANE_TEST_PUBLISHER_KEY");
    if (server && key) {
        set_server_settings({server, key});
    }
#endif
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h" || first == "aide") {
        std::printf("%s%s", general_help(), options_help());
        return exit_done;
    }
    if (first == "--version") {
        std::printf("morvane-poste %s\n", std::string(launcher_version).c_str());
        return exit_done;
    }
    const Command* command = find_command(first);
    if (!command) {
        std::fprintf(stderr, "morvane-poste : %s\n\n%s",
                     first.empty()
                         ? "il manque la commande."
                         : ("commande inconnue « " + printable_text(first) + " ».").c_str(),
                     general_help());
        return exit_usage;
    }
    Arguments arguments;
    if (const std::optional<std::string> error =
            parse_arguments(*command, argc - 2, argv + 2, arguments)) {
        return usage_error(command, printable_text(*error));
    }
    if (arguments.help) {
        std::printf("%s%s", command->usage, options_help());
        return exit_done;
    }
    // Another user's run is that user's from the start: nothing is read before the switch.
    if (arguments.user) {
        if (Status became = become_named_user(*arguments.user); !became) {
            return usage_error(command, printable_text(became.error()));
        }
    }
    set_log_actor("morvane-poste");
    // The tool prints its own lines; the log's are for the file.
    set_log_echo(false);
    // Started by the superuser's run as its worker: the run is the superuser's, done without
    // privileges, and what it may not write goes through the privileged part.
    const bool worker = started_as_worker();
    // The superuser's run keeps to the system's folders, whatever HOME says.
    bool superuser = ::geteuid() == 0 || worker;
#ifdef MORVANE_TEST_SEAMS
    // The tests run as the superuser: their runs of a user's tool say so.
    if (const char* user_run = std::getenv("MORVANE_TEST_USER_RUN"); user_run && *user_run) {
        superuser = false;
    }
#endif
    const RunScope scope = worker      ? RunScope::system_by_worker()
                           : superuser ? RunScope::system()
                                       : RunScope::user();
    set_log_scope(scope);
    // The superuser's run gives the network to an account of its own (its worker is that
    // account).
    bool own_account = superuser && !worker;
#ifdef MORVANE_TEST_SEAMS
    // The benches' baseline: the superuser's run as one process, as it was.
    if (const char* one = std::getenv("MORVANE_TEST_ONE_PROCESS"); one && *one) {
        own_account = false;
    }
#endif
    if (own_account) {
        const Result<RunAccount> account =
            find_transfer_account(read_managed_settings().transfer_account);
        if (!account) {
            std::fprintf(stderr, "Erreur : %s.\n", printable_text(account.error()).c_str());
            return exit_source_unreadable;
        }
        set_transfer_account(*account);
    }
    // A user's run keeps its files below the user's home: without one (a job launchd starts
    // with no environment) there is nothing to guess from.
    const char* home = std::getenv("HOME");
    if (!superuser && (!home || !*home)) {
        return usage_error(command, "HOME n'est pas défini : donne-le (le dossier de "
                                    "l'utilisateur), ou lance l'outil en superutilisateur, "
                                    "qui a ses propres dossiers.");
    }
    if (arguments.random_delay_seconds && *arguments.random_delay_seconds > 0) {
        std::random_device random;
        std::this_thread::sleep_for(
            std::chrono::seconds(random() % *arguments.random_delay_seconds));
    }
    return run(*command, arguments, scope);
}
