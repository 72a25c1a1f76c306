// morvane-poste: the station tool for administrators. It lists, installs, updates, uninstalls and
// tidies the suite's apps from a terminal or a management script, with the window's rules.
//
//     morvane-poste liste [OPTIONS]
//     morvane-poste installer (APP… | --tout) [OPTIONS]
//     morvane-poste mettre-a-jour (APP… | --tout) [OPTIONS]
//     morvane-poste desinstaller APP… [OPTIONS]
//     morvane-poste ranger APP… [OPTIONS]
//     morvane-poste demandes [OPTIONS]
//
// Exit status: 0 done or nothing to do, 1 an action failed, 2 the command line is wrong, 3 the
// source could not be read (or the superuser's folders are not its own), 4 an open app's update
// was deferred and nothing failed.
#include "app/launcher_version.h"
#include "app/log.h"
#include "app/paths.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "enligne/server.h"
#include "install/requests.h"
#include "install/trash.h"
#include "poste/actions.h"
#include "poste/report.h"
#include "poste/self_service.h"
#include "poste/station.h"
#include "poste/superuser.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane;
using namespace morvane::poste;

constexpr const char* options_help = R"(
Options :
  --source SOURCE         « en-ligne » (le serveur Morvane) ou un dossier « Morvane
                          Tools » ; par défaut, celle du launcher (ses réglages, sinon
                          le premier dossier trouvé)
  --installation DOSSIER  le dossier d'installation ; par défaut, celui du launcher
  --json                  un document JSON sur la sortie standard (clés décrites dans
                          le README), les textes restant sur la sortie d'erreur
  --quitter-les-apps MINUTES
                          demande aux apps ouvertes de se fermer, les attend au plus
                          MINUTES, puis met à jour celles fermées (par défaut, une app
                          ouverte n'est pas touchée : sa mise à jour est différée)
  --utilisateur NOM       (superutilisateur) fait tout le travail en tant que NOM, dans
                          ses dossiers à lui
  --delai-aleatoire SECONDES
                          attend d'abord un temps pris au hasard, jusqu'à SECONDES (les
                          postes d'un parc ne partent pas tous à la même seconde)

Lancé par le superutilisateur, l'outil ne lit ni n'écrit rien sous un dossier de
départ (HOME) : réglages de gere.json et des options seulement, cache dans
/Library/Caches/Morvane Launcher, journal /Library/Logs/Morvane Launcher.log,
installation par défaut /Applications/Morvane Tools ; ce dossier et chacun de ceux
qui le contiennent doivent être au superutilisateur et fermés aux autres.

APP est l'identifiant d'une app (com.quelbrin.outil) ou son nom, sans égard aux
accents ni aux majuscules (« debit disque » pour « Débit Disque »).

Statut de sortie : 0 fait, ou rien à faire ; 1 une action a échoué (chacune est
nommée) ; 2 ligne de commande erronée ; 3 source illisible (serveur injoignable,
catalogue non authentique ou périmé, dossier introuvable), ou dossiers du
superutilisateur pas à lui seul ; 4 la mise à jour d'une app ouverte est différée,
rien n'a échoué.
)";

constexpr const char* general_help = R"(Usage : morvane-poste COMMANDE [APP…] [OPTIONS]

Installe et tient à jour les apps Morvane Tools de ce poste, comme le launcher,
depuis un terminal ou un script d'administration.

Commandes :
  liste           chaque app de la source : version installée et son dossier,
                  version proposée, état
  installer       installe (ou réinstalle) les apps nommées ; --tout : toutes
                  celles qui ne sont pas installées
  mettre-a-jour   met à jour les apps nommées ; --tout : toutes celles qui ont une
                  mise à jour, le launcher en dernier
  desinstaller    met les apps nommées à la Corbeille
  ranger          range dans le dossier d'installation les apps installées ailleurs
  demandes        (agent de l'administrateur) fait ce que les utilisateurs ont
                  demandé depuis leur fenêtre, et note ce qu'il en est advenu

« morvane-poste COMMANDE --help » décrit chaque commande.
)";

struct Command {
    const char* name;
    const char* usage;
    bool takes_apps;
    bool takes_all;
    Action action;
};

const Command commands[] = {
    {"liste",
     "Usage : morvane-poste liste [OPTIONS]\n\nListe chaque app de la source : nom, "
     "identifiant, version installée et son dossier,\nversion proposée, état (à jour, "
     "mise à jour disponible, non installée,\ninstallée ailleurs).\n",
     false, false, Action::Install},
    {"installer",
     "Usage : morvane-poste installer (APP… | --tout) [OPTIONS]\n\nInstalle les "
     "apps nommées, ou les réinstalle ; avec --tout, toutes celles\nqui ne sont pas "
     "installées (un poste neuf). L'app ouverte est quittée\npuis rouverte, "
     "l'ancienne copie va à la Corbeille.\n",
     true, true, Action::Install},
    {"mettre-a-jour",
     "Usage : morvane-poste mettre-a-jour (APP… | --tout) [OPTIONS]\n\nMet à "
     "jour les apps nommées ; avec --tout, toutes celles qui ont une\nmise à "
     "jour, le launcher en dernier, une fois les autres finies.\n",
     true, true, Action::Update},
    {"desinstaller",
     "Usage : morvane-poste desinstaller APP… [OPTIONS]\n\nMet les apps "
     "nommées à la Corbeille (leurs réglages restent).\n",
     true, false, Action::Uninstall},
    {"ranger",
     "Usage : morvane-poste ranger APP… [OPTIONS]\n\nDéplace dans le dossier "
     "d'installation les apps nommées qui sont installées\nailleurs.\n",
     true, false, Action::Tidy},
    {"demandes",
     "Usage : morvane-poste demandes [OPTIONS]\n\nAgent de l'administrateur, lancé par le "
     "superutilisateur quand une demande arrive :\nprend chaque demande déposée par la fenêtre "
     "d'un utilisateur dans\n/Library/Application Support/Morvane Launcher/demandes (une app, "
     "une action),\nla fait, et écrit ce qu'il en est advenu dans etat.json, à côté.\n",
     false, false, Action::Install},
};

struct Arguments {
    StationChoice choice;
    bool json = false;
    bool all = false;
    bool help = false;
    std::vector<std::string> apps;
    std::optional<std::string> user;
    std::optional<unsigned> quit_minutes;
    std::optional<unsigned> random_delay_seconds;
};

// A maintenance window is counted in minutes, within a day; so is a random delay.
constexpr unsigned longest_quit_minutes = 24 * 60;
constexpr unsigned longest_random_delay = 24 * 3600;

std::optional<unsigned> whole_number(const std::string& text, unsigned largest) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value > largest) {
        return std::nullopt;
    }
    return value;
}

int usage_error(const Command* command, const std::string& text) {
    const std::string name = command ? std::string(" ") + command->name : "";
    std::fprintf(stderr, "morvane-poste%s : %s\nVoir « morvane-poste%s --help ».\n", name.c_str(),
                 text.c_str(), name.c_str());
    return exit_usage;
}

// "--name VALUE" or "--name=VALUE"; the rest names apps.
std::optional<std::string> parse(const Command& command, int argc, char** argv, Arguments& out) {
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            out.help = true;
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const auto take_value = [&]() -> std::optional<std::string> {
            if (value) {
                return value;
            }
            if (i + 1 < argc) {
                return std::string(argv[++i]);
            }
            return std::nullopt;
        };
        if (argument == "--json" || (argument == "--tout" && command.takes_all)) {
            if (value) {
                return argument + " ne prend pas de valeur.";
            }
            (argument == "--json" ? out.json : out.all) = true;
        } else if (argument == "--source" || argument == "--installation" ||
                   argument == "--utilisateur" || argument == "--quitter-les-apps" ||
                   argument == "--delai-aleatoire") {
            const std::optional<std::string> given = take_value();
            if (!given || given->empty()) {
                return "il manque la valeur de " + argument + ".";
            }
            if (argument == "--source") {
                out.choice.source = *given;
            } else if (argument == "--installation") {
                out.choice.install_dir = fs::path(*given);
            } else if (argument == "--utilisateur") {
                out.user = *given;
            } else if (argument == "--quitter-les-apps") {
                out.quit_minutes = whole_number(*given, longest_quit_minutes);
                if (!out.quit_minutes) {
                    return "--quitter-les-apps attend un nombre de minutes, de 0 à " +
                           std::to_string(longest_quit_minutes) + ".";
                }
            } else {
                out.random_delay_seconds = whole_number(*given, longest_random_delay);
                if (!out.random_delay_seconds) {
                    return "--delai-aleatoire attend un nombre de secondes, de 0 à " +
                           std::to_string(longest_random_delay) + ".";
                }
            }
        } else if (argument.starts_with("-")) {
            return "option inconnue « " + argument + " ».";
        } else if (command.takes_apps) {
            out.apps.push_back(argument);
        } else {
            return "argument inattendu « " + argument + " ».";
        }
    }
    if (command.takes_apps && out.apps.empty() && !out.all) {
        return command.takes_all ? "nomme au moins une app, ou donne --tout."
                                 : "nomme au moins une app.";
    }
    if (out.all && !out.apps.empty()) {
        return "nomme des apps ou donne --tout, pas les deux.";
    }
    return std::nullopt;
}

std::string candidates_text(const std::vector<const AppEntry*>& candidates) {
    std::string text;
    for (const AppEntry* entry : candidates) {
        // Names from the source: never a line or an escape sequence of their own.
        text += "\n  " + printable_text(entry->name + " (" + entry->bundle_id + ")");
    }
    return text;
}

// The rule for open apps: left as they are, unless a maintenance window asks them to quit.
OpenAppRule open_app_rule(const Arguments& arguments) {
    if (!arguments.quit_minutes) {
        return {OpenAppRule::Kind::Defer};
    }
    return {OpenAppRule::Kind::QuitOrDefer, std::chrono::minutes(*arguments.quit_minutes)};
}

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

int run(const Command& command, const Arguments& arguments) {
    Report report(arguments.json);
    const bool agent = std::string_view(command.name) == "demandes";
    if (agent && !uses_system_folders()) {
        return usage_error(&command, "réservé à l'agent de l'administrateur (superutilisateur).");
    }
    StationRead read = read_station(arguments.choice);
    if (!read.station) {
        if (read.status == exit_usage) {
            return usage_error(&command, printable_text(read.text));
        }
        std::fprintf(stderr, "Erreur : %s\n", printable_text(read.text).c_str());
        report.print_failure(read.text);
        return read.status;
    }
    Station& station = *read.station;
    if (!read.text.empty()) {
        std::fprintf(stderr, "Attention : %s\n", printable_text(read.text).c_str());
    }
    if (std::string_view(command.name) == "liste") {
        report.print(station, {});
        return read.status;
    }
    if (read.status != exit_done) {
        report.print(station, {});
        return read.status;
    }
    if (uses_system_folders()) {
        empty_system_trash(std::time(nullptr));
        // The users' windows leave their requests there from the agent's first run on.
        if (Status spool = make_request_spool(); !spool) {
            log_line("dossier des demandes : " + spool.error());
        }
    }
    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1);
    std::vector<ActionOutcome> outcomes;
    if (agent) {
        outcomes = run_requests(station, view, open_app_rule(arguments));
    } else {
        std::vector<const AppEntry*> apps;
        if (arguments.all) {
            apps = every_app_for(station, command.action);
        }
        for (const std::string& query : arguments.apps) {
            const AppMatch match = find_app(station.apps, query);
            if (!match.entry) {
                const std::string asked = printable_text(query);
                const std::string what =
                    match.ambiguous
                        ? "plusieurs apps répondent à « " + asked + " » :"
                        : "aucune app « " + asked + " » dans la source ; apps possibles :";
                return usage_error(&command, what + candidates_text(match.candidates));
            }
            apps.push_back(match.entry);
        }
        outcomes = run_actions(station, command.action, apps, view, open_app_rule(arguments));
    }
    // The users' windows of a managed station read what the superuser's agent did.
    if (uses_system_folders()) {
        record_for_users(outcomes);
    }
    report.print(station, outcomes);
    return exit_status(outcomes);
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
    const char* server = std::getenv("MORVANE_TEST_SERVER");
    const char* key = std::getenv("MORVANE_TEST_PUBLISHER_KEY");
    if (server && key) {
        set_server_settings({server, key});
    }
#endif
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h" || first == "aide") {
        std::printf("%s%s", general_help, options_help);
        return exit_done;
    }
    if (first == "--version") {
        std::printf("morvane-poste %s\n", std::string(launcher_version).c_str());
        return exit_done;
    }
    const Command* command = nullptr;
    for (const Command& candidate : commands) {
        if (first == candidate.name) {
            command = &candidate;
        }
    }
    if (!command) {
        std::fprintf(stderr, "morvane-poste : %s\n\n%s",
                     first.empty() ? "il manque la commande."
                                   : ("commande inconnue « " + first + " ».").c_str(),
                     general_help);
        return exit_usage;
    }
    Arguments arguments;
    if (const std::optional<std::string> error = parse(*command, argc - 2, argv + 2, arguments)) {
        return usage_error(command, *error);
    }
    if (arguments.help) {
        std::printf("%s%s", command->usage, options_help);
        return exit_done;
    }
    // Another user's run is that user's from the start: nothing is read before the switch.
    if (arguments.user) {
        std::optional<fs::path> home;
#ifdef MORVANE_TEST_SEAMS
        if (const char* test_home = std::getenv("MORVANE_TEST_USER_HOME")) {
            home = fs::path(test_home);
        }
#endif
        if (Status became = become_user(*arguments.user, home); !became) {
            return usage_error(command, became.error());
        }
    }
    set_log_actor("morvane-poste");
    // The tool prints its own lines; the log's are for the file.
    set_log_echo(false);
    // The superuser's run keeps to the system's folders, whatever HOME says.
    bool superuser = ::geteuid() == 0;
#ifdef MORVANE_TEST_SEAMS
    // The tests run as the superuser: their runs of a user's tool say so.
    if (const char* user_run = std::getenv("MORVANE_TEST_USER_RUN"); user_run && *user_run) {
        superuser = false;
    }
#endif
    use_system_folders(superuser);
    if (arguments.random_delay_seconds && *arguments.random_delay_seconds > 0) {
        std::random_device random;
        std::this_thread::sleep_for(
            std::chrono::seconds(random() % *arguments.random_delay_seconds));
    }
    return run(*command, arguments);
}
