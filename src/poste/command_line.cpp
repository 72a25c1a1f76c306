/*
 * Turns the words typed after the tool's name into a Command and an Arguments, and holds the
 * French texts that describe them. find_command picks the table's row first; parse_arguments then
 * needs that row, because its takes_apps, takes_all and action decide which words are accepted.
 * Parsing judges the shape of the line and whether its parts agree, without asking if a source, a
 * folder, a user or an app exists. A refused line comes back as a French sentence for the caller
 * to print, while std::nullopt means it was accepted or asks for help.
 */
#include "poste/command_line.h"

#include <charconv>

namespace morvane::poste {
namespace {

// Opens with a line break because it is printed straight after general_text or a command's usage,
// and the blank line keeps the two apart.
constexpr const char* options_text = R"(
Options :
  --source SOURCE         « en-ligne » (le serveur Morvane) ou un dossier « Morvane
                          Tools » ; par défaut, celle du launcher (ses réglages, sinon
                          le premier dossier trouvé)
  --installation DOSSIER  le dossier d'installation ; par défaut, celui du launcher
  --json                  un document JSON sur la sortie standard (clés décrites dans
                          le README), les textes restant sur la sortie d'erreur
  --essai                 dit ce que chaque app aurait (et ce qu'il faudrait
                          télécharger), sans rien changer
  --silencieux            n'écrit rien quand tout va bien (échecs et apps différées
                          restent dits)
  --reinstaller           (installer) réinstalle aussi une app déjà à la version
                          proposée
  --differees             (mettre-a-jour) seulement les mises à jour différées parce que
                          leur app était ouverte : chacune installée depuis sa copie
                          préparée dès que l'app est fermée, ou à son échéance ; sans
                          mise à jour différée, rend la main aussitôt, sans réseau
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
qui le contiennent doivent être au superutilisateur et fermés aux autres. Lancé par
un autre utilisateur, il demande HOME.

APP est l'identifiant d'une app (com.quelbrin.outil) ou son nom, sans égard aux
accents ni aux majuscules (« debit disque » pour « Débit Disque »).

Statut de sortie : 0 fait, ou rien à faire ; 1 une action a échoué (chacune est
nommée) ; 2 ligne de commande erronée ; 3 source illisible (serveur injoignable,
catalogue non authentique ou périmé, dossier introuvable), réglages de
l'administrateur inutilisables, ou dossiers du superutilisateur pas à lui seul ;
4 la mise à jour d'une app ouverte est différée, rien n'a échoué.
)";

constexpr const char* general_text = R"(Usage : morvane-poste COMMANDE [APP…] [OPTIONS]

Installe et tient à jour les apps Morvane Tools de ce poste, comme le launcher,
depuis un terminal ou un script d'administration.

Commandes :
  liste           chaque app de la source : version installée et son dossier,
                  version proposée, état ; source illisible : les apps installées
  installer       installe les apps nommées qui manquent ou ont une mise à jour ;
                  --tout : toutes celles qui ne sont pas installées
  mettre-a-jour   met à jour les apps nommées ; --tout : toutes celles qui ont une
                  mise à jour, le launcher en dernier
  desinstaller    met les apps nommées à la Corbeille
  ranger          range dans le dossier d'installation les apps installées ailleurs
  revenir         remet la copie qu'une mise à jour par cet outil a remplacée, ou
                  une version du catalogue
  demandes        (agent de l'administrateur) fait ce que les utilisateurs ont
                  demandé depuis leur fenêtre, et note ce qu'il en est advenu

« morvane-poste COMMANDE --help » décrit chaque commande.
)";

// The two booleans are takes_apps, then takes_all. Install merely fills the last field for "liste"
// and "demandes": main recognises both by name and does not run that action for them, so renaming
// either means changing main too.
const Command commands[] = {
    {"liste",
     "Usage : morvane-poste liste [OPTIONS]\n\nListe chaque app de la source : nom, "
     "identifiant, version installée et son dossier,\nversion proposée, état (à jour, "
     "mise à jour disponible, non installée,\ninstallée ailleurs). Quand la source est "
     "illisible, liste les apps installées\net dit pourquoi (statut 3).\n",
     false, false, Action::Install},
    {"installer",
     "Usage : morvane-poste installer (APP… | --tout) [OPTIONS]\n\nInstalle les "
     "apps nommées qui ne le sont pas, ou les met à jour ; une app\ndéjà à la version "
     "proposée ne change pas (--reinstaller la réinstalle).\nAvec --tout, toutes celles "
     "qui ne sont pas installées (un poste neuf).\n",
     true, true, Action::Install},
    {"mettre-a-jour",
     "Usage : morvane-poste mettre-a-jour (APP… | --tout) [OPTIONS]\n\nMet à "
     "jour les apps nommées ; avec --tout, toutes celles qui ont une\nmise à "
     "jour, le launcher en dernier, une fois les autres finies. La copie\nremplacée "
     "est gardée pour « revenir ».\n",
     true, true, Action::Update},
    {"desinstaller",
     "Usage : morvane-poste desinstaller APP… [OPTIONS]\n\nMet les apps "
     "nommées à la Corbeille (leurs réglages restent).\n",
     true, false, Action::Uninstall},
    {"ranger",
     "Usage : morvane-poste ranger APP… [OPTIONS]\n\nDéplace dans le dossier "
     "d'installation les apps nommées qui sont installées\nailleurs.\n",
     true, false, Action::Tidy},
    {"revenir",
     "Usage : morvane-poste revenir APP… [OPTIONS]\n       morvane-poste revenir APP VERSION "
     "[OPTIONS]\n\nRemet la copie que la dernière mise à jour par cet outil a remplacée "
     "(gardée\ndans « versions précédentes »), la copie installée allant à la Corbeille.\n"
     "Avec VERSION, passe à cette version du catalogue : la copie gardée si c'est\nelle, sinon "
     "téléchargée et vérifiée comme toute installation.\n",
     true, false, Action::Revert},
    {"demandes",
     "Usage : morvane-poste demandes [OPTIONS]\n\nAgent de l'administrateur, lancé par le "
     "superutilisateur quand une demande arrive :\nprend chaque demande déposée par la fenêtre "
     "d'un utilisateur dans\n/Library/Application Support/Morvane Launcher/demandes (une app, "
     "une action),\nla fait, et écrit ce qu'il en est advenu dans etat.json, à côté.\n",
     false, false, Action::Install},
};

// A maintenance window is counted in minutes, within a day; so is a random delay.
constexpr unsigned longest_quit_minutes = 24 * 60;
constexpr unsigned longest_random_delay = 24 * 3600;

// The whole text must be a decimal number no larger than `largest`. std::from_chars skips no
// spaces and takes no sign for an unsigned, so "-5" and " 5" fail. It also stops quietly at the
// first foreign character, hence the test on `end`: "90m" reads 90 but ends before the "m", and is
// refused. A number too big for an unsigned comes back as a failure, not wrapped round.
std::optional<unsigned> whole_number(const std::string& text, unsigned largest) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value > largest) {
        return std::nullopt;
    }
    return value;
}

// The options that take no value, and what each sets.
struct Flag {
    const char* name;
    // A pointer to member lets one loop set whichever bool the matching row names, so a new plain
    // option needs just a field and a row.
    bool Arguments::*field;
    // Compared with the command's action, not its name. For a command with another action the row
    // does not match, and the option is reported as unknown.
    std::optional<Action> only_for; // the one command it belongs to, if any
};
// "--tout" is not in this table because it depends on the command's takes_all; parse_arguments
// tests it separately.
constexpr Flag flags[] = {
    {"--json", &Arguments::json},
    {"--essai", &Arguments::dry_run},
    {"--silencieux", &Arguments::quiet},
    {"--reinstaller", &Arguments::reinstall, Action::Install},
    {"--differees", &Arguments::deferred_only, Action::Update},
};

// What an option with a value sets; a text says what is wrong with the value.
std::optional<std::string> take_option(const std::string& option, const std::string& value,
                                       Arguments& out) {
    // The last branch takes whatever name is left as --delai-aleatoire, so this relies on
    // takes_a_value having let the name through. An option added there needs its own branch here,
    // or its value would be read as a delay.
    if (option == "--source") {
        out.choice.source = value;
    } else if (option == "--installation") {
        out.choice.install_dir = fs::path(value);
    } else if (option == "--utilisateur") {
        out.user = value;
    } else if (option == "--quitter-les-apps") {
        // 0 is accepted and is not the same as leaving the option out: the optional then holds a
        // value, and open_app_rule_of still chooses to ask the apps to quit, with a wait of zero
        // minutes.
        out.quit_minutes = whole_number(value, longest_quit_minutes);
        if (!out.quit_minutes) {
            return "--quitter-les-apps attend un nombre de minutes, de 0 à " +
                   std::to_string(longest_quit_minutes) + ".";
        }
    } else {
        // The upper bound is 24 * 3600 = 86400 seconds. 0 passes here too, and main then starts
        // without waiting.
        out.random_delay_seconds = whole_number(value, longest_random_delay);
        if (!out.random_delay_seconds) {
            return "--delai-aleatoire attend un nombre de secondes, de 0 à " +
                   std::to_string(longest_random_delay) + ".";
        }
    }
    return std::nullopt;
}

// The names listed here must match the branches of take_option. A name in this list also takes the
// following word as its value when none is given with "=".
bool takes_a_value(const std::string& option) {
    return option == "--source" || option == "--installation" || option == "--utilisateur" ||
           option == "--quitter-les-apps" || option == "--delai-aleatoire";
}

} // namespace

// The match is exact, with accents and capitals counting. The pointer leads into the constant
// table, so it stays valid for the whole run and is not to be freed.
const Command* find_command(const std::string& name) {
    for (const Command& command : commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

const char* general_help() {
    return general_text;
}

const char* options_help() {
    return options_text;
}

// `argv` starts after the command's own word: main passes argc - 2 and argv + 2. `out` is filled
// as the words are read, so after an error it holds whatever came before the wrong word and should
// not be used. When an option with a value is repeated, the last one wins.
std::optional<std::string> parse_arguments(const Command& command, int argc, char** argv,
                                           Arguments& out) {
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        // Help ends the parsing at once, so the words after it and the agreement checks below are
        // skipped: "installer --help" is accepted without an app. A wrong word placed before it is
        // still reported first.
        if (argument == "--help" || argument == "-h") {
            out.help = true;
            return std::nullopt;
        }
        std::optional<std::string> value;
        // Cuts at the first "=", so "--source=/a=b" gives the option "--source" and the value
        // "/a=b". Words without the two dashes are left whole, which lets an app's name contain
        // "=".
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const Flag* flag = nullptr;
        for (const Flag& candidate : flags) {
            if (argument == candidate.name &&
                (!candidate.only_for || command.action == *candidate.only_for)) {
                flag = &candidate;
            }
        }
        // Where the command does not take "--tout", the word falls through to the unknown options
        // below. A value is refused even if it looks harmless: "--json=non" is an error, since
        // ignoring the value would turn the option on.
        if (flag || (argument == "--tout" && command.takes_all)) {
            if (value) {
                return argument + " ne prend pas de valeur.";
            }
            (flag ? out.*(flag->field) : out.all) = true;
        } else if (takes_a_value(argument)) {
            // The next word is taken as it stands, even if it begins with a dash: in "--source
            // --help" the source is "--help". With "--source=" the value is present but empty, so
            // the next word is not taken and the value is reported missing.
            if (!value && i + 1 < argc) {
                value = argv[++i];
            }
            if (!value || value->empty()) {
                return "il manque la valeur de " + argument + ".";
            }
            if (std::optional<std::string> wrong = take_option(argument, *value, out)) {
                return wrong;
            }
        } else if (argument.starts_with("-")) {
            // This comes before the app names, so a word that starts with a dash cannot name an
            // app.
            return "option inconnue « " + argument + " ».";
        } else if (command.takes_apps) {
            // The order is kept because "revenir APP VERSION" depends on it: main may take the
            // second word as a version. That cannot be settled here, as it needs the list of apps.
            out.apps.push_back(argument);
        } else {
            return "argument inattendu « " + argument + " ».";
        }
    }
    // The agreement checks wait until the loop has ended, since options and apps may come in
    // either order. This one goes first so that "--differees --tout" gets the message about
    // --differees.
    if (out.deferred_only && (out.all || !out.apps.empty())) {
        return "--differees prend les mises à jour différées : ni apps ni --tout avec elle.";
    }
    // --differees stands in for the names here: its apps come from the record of deferred updates.
    if (command.takes_apps && out.apps.empty() && !out.all && !out.deferred_only) {
        return command.takes_all ? "nomme au moins une app, ou donne --tout."
                                 : "nomme au moins une app.";
    }
    // Accepting both would leave it unclear whether the names narrow --tout or add to it.
    if (out.all && !out.apps.empty()) {
        return "nomme des apps ou donne --tout, pas les deux.";
    }
    return std::nullopt;
}

// Looks at whether the option was given, not at its number: 30 gives QuitOrDefer with thirty
// minutes, 0 gives QuitOrDefer with none, and no option gives Defer.
OpenAppRule open_app_rule_of(const Arguments& arguments) {
    if (arguments.quit_minutes) {
        return {OpenAppRule::Kind::QuitOrDefer, std::chrono::minutes(*arguments.quit_minutes)};
    }
    return {OpenAppRule::Kind::Defer};
}

} // namespace morvane::poste
