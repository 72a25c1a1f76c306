// morvane-publier: prepares what the distribution server serves to the launchers.
//
//     morvane-publier cle --sortie FICHIER
//     morvane-publier publier --source DOSSIER --cle FICHIER --sortie DOSSIER [--taille-partie N]
//     morvane-publier promouvoir --dossier DOSSIER --cle FICHIER APP VERSION
//     morvane-publier retirer --dossier DOSSIER --cle FICHIER APP VERSION
//     morvane-publier verifier (--dossier DOSSIER | --url URL) --cle-publique CLÉ
//
// Exit status: 0 when done, 1 when the work failed, 2 when the command line is wrong.
#include "publier/check.h"
#include "publier/keys.h"
#include "publier/publish.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace morvane;
using namespace morvane::publier;

// These become the status of the process: fail() returns the first, while arguments found wrong
// before any work starts lead to the second.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Goes to stdout when help is asked for, and to stderr after an unknown or missing command. The
// command names here are plain text, separate from the commands table below, so a new command has
// to be added in both places.
constexpr const char* general_help = R"(Usage : morvane-publier COMMANDE [OPTIONS]

Prépare ce que le serveur de distribution Morvane sert aux launchers.

Commandes :
  cle         crée la paire de clés Ed25519 de l'éditeur
  publier     publie les apps d'un dossier « Morvane Tools » (archives, icônes,
              catalogue signé), pour tous les postes ou pour un anneau
  promouvoir  propose à tous les postes la version d'une app qu'un anneau a
  retirer     retire une version d'une app : les postes qui l'ont reviennent à
              la version qui leur est proposée
  verifier    vérifie une publication comme le launcher la lira

« morvane-publier COMMANDE --help » décrit chaque commande.
)";

constexpr const char* key_help = R"(Usage : morvane-publier cle --sortie FICHIER

Crée une paire de clés Ed25519. La clé privée est écrite dans FICHIER (format
PEM PKCS#8, « BEGIN PRIVATE KEY », lisible par son seul propriétaire : mode
0600) ; un fichier existant n'est jamais remplacé. La clé privée n'est jamais
affichée.

La sortie standard reçoit la seule clé publique : 64 chiffres hexadécimaux et
un saut de ligne, à donner au launcher à sa construction
(-DMORVANE_PUBLISHER_KEY=…).
)";

// The defaults quoted in this text are not taken from the code: the 3 of --garder repeats what
// kept_versions returns, and 8388608 is 8 × 1024 × 1024. Changing a default means changing its
// sentence here too.
constexpr const char* publish_help =
    R"(Usage : morvane-publier publier --source DOSSIER --cle FICHIER --sortie DOSSIER
                                [--anneau NOM] [--garder N]
                                [--taille-partie OCTETS] [--validite JOURS]

Publie chaque app (.app) du dossier source dans le dossier de sortie, prêt à
être servi tel quel en HTTPS :

  apps/<identifiant>/<version>/<Nom>.zip         l'archive zip de l'app
  apps/<identifiant>/<version>/<Nom>.zip.partie01, …partie02 …
                                                  ses parties, si elle dépasse
                                                  la taille d'une partie
  apps/<identifiant>/<version>/icone.png         son icône (128 pixels au plus)
  apps/<identifiant>/<version>/arbre.json.zst    la liste de ses fichiers
  objets/…                                        le contenu de chaque fichier,
                                                  une fois, partagé par toutes les
                                                  apps et versions
  correctifs/…                                    des correctifs des gros fichiers
                                                  changés, depuis leurs versions
                                                  précédentes
  catalogue.json, catalogue.json.sig             le catalogue et sa signature

Avec la liste des fichiers, un launcher ne télécharge que les contenus que son
poste n'a pas encore (ou leurs correctifs) ; l'archive reste pour les autres.

Une archive de --taille-partie octets ou moins est publiée entière ; au-delà,
elle n'est publiée qu'en parties (la dernière plus courte). La rubrique et la
description viennent du catalogue.json du dossier source s'il en a un, sinon
de la table du launcher ; les nouveautés de la version (« nouveautes », un
texte par app) viennent de ce même fichier.

Le catalogue porte un numéro de publication, plus grand à chaque publication :
un launcher qui a vu un catalogue refuse ensuite tout catalogue plus ancien. Il
porte aussi une date d'expiration : passé cette date, les launchers signalent
un catalogue périmé. Republier avant l'expiration le renouvelle.

Republier un dossier inchangé ne réécrit aucun fichier, tant que le catalogue
n'a pas dépassé la moitié de sa validité.

Chaque app garde dans le catalogue ses versions antérieures encore servies
(« versions_anterieures », les --garder plus récentes : 3 par défaut) ; les
autres sont retirées de l'arborescence, avec les contenus qu'aucune version
proposée n'utilise plus. Avec --anneau NOM, les nouvelles versions du dossier ne
sont proposées qu'aux postes de cet anneau (« anneau » de gere.json) ; les
autres postes gardent la version de production jusqu'à « promouvoir ».

Options :
  --source DOSSIER        le dossier « Morvane Tools » à publier
  --cle FICHIER           la clé privée de l'éditeur (morvane-publier cle)
  --sortie DOSSIER        l'arborescence du serveur, créée ou mise à jour
  --anneau NOM            publie pour cet anneau seulement
  --garder N              versions antérieures gardées par app (défaut : 3)
  --taille-partie OCTETS  taille des parties (défaut : 8388608, soit 8 Mio)
  --validite JOURS        validité du catalogue (défaut : 30 jours)
)";

constexpr const char* promote_help =
    R"(Usage : morvane-publier promouvoir --dossier DOSSIER --cle FICHIER APP VERSION
                                   [--garder N] [--validite JOURS]

Propose à tous les postes la VERSION de l'APP (identifiant ou nom) qu'un anneau
a : la version de production d'avant rejoint les versions antérieures, et les
anneaux qui n'offrent pas plus récent que la nouvelle version de production la
laissent. Le catalogue est signé de nouveau (numéro de publication suivant,
nouvelle expiration).
)";

constexpr const char* withdraw_help =
    R"(Usage : morvane-publier retirer --dossier DOSSIER --cle FICHIER APP VERSION
                                [--garder N] [--validite JOURS]

Retire la VERSION de l'APP (identifiant ou nom) : elle n'est plus proposée à
aucun poste, figure parmi les versions retirées (« retirees »), et les postes
qui l'ont reviennent à leur prochaine mise à jour à la version qui leur est
proposée. Si c'était la version de production, la plus récente des versions
antérieures la remplace. Le catalogue est signé de nouveau ; ses fichiers
quittent l'arborescence.
)";

// The choice between --dossier and --url is enforced in main(), since parse_options knows which
// names a command accepts but not which ones go together.
constexpr const char* check_help =
    R"(Usage : morvane-publier verifier (--dossier DOSSIER | --url URL)
                                 --cle-publique CLÉ

Vérifie une publication comme le launcher la lira : la signature du catalogue,
son numéro de publication et sa date d'expiration (pas encore passée), la
taille et l'empreinte SHA-256 de chaque fichier, les parties qui mises bout
à bout redonnent leur archive, et dans chaque archive une seule app dont
l'identifiant et la version sont ceux du catalogue. S'arrête au premier défaut,
qu'il nomme, avec un statut de sortie non nul.

Options :
  --dossier DOSSIER    une publication sur disque
  --url URL            l'adresse de base d'un serveur (https://…), téléchargée
                       comme le launcher la télécharge
  --cle-publique CLÉ   les 64 chiffres hexadécimaux de la clé publique, ou un
                       fichier qui les contient
)";

// One row of the table that drives parsing. parse_options accepts the names in `options`, dashes
// included, and wants a value for each of them; there is no form for a bare switch besides the
// help option. Which ones are required is decided later, in main().
struct Command {
    const char* name;
    const char* help;
    std::vector<std::string> options;
    std::size_t positionals = 0; // words that are not options, in order
};

// Rows that leave out the last field get 0 positionals and so refuse bare words. main() finds the
// row by name, then compares the name again to pick the checks and the function to run. Its last
// branches treat whatever is left as « verifier », so a new row needs branches of its own there.
const Command commands[] = {
    {"cle", key_help, {"--sortie"}},
    {"publier",
     publish_help,
     {"--source", "--cle", "--sortie", "--taille-partie", "--validite", "--anneau", "--garder"}},
    {"promouvoir", promote_help, {"--dossier", "--cle", "--garder", "--validite"}, 2},
    {"retirer", withdraw_help, {"--dossier", "--cle", "--garder", "--validite"}, 2},
    {"verifier", check_help, {"--dossier", "--url", "--cle-publique"}},
};

// Travels in an optional where the empty state means that all went well, the reverse of Status.
// The text leaves out the command's name, which main() puts in front when printing it.
struct UsageError {
    std::string text;
};

using Options = std::map<std::string, std::string>;

// "--name VALUE" or "--name=VALUE", each option at most once, and the command's words;
// "--help" anywhere wins.
std::optional<UsageError> parse_options(const Command& command, int argc, char** argv,
                                        Options& options, std::vector<std::string>& words,
                                        bool& help) {
    // Help is looked for in a pass of its own, before anything is checked, so a line with an
    // unknown option or a missing value still gets the help text. A match counts even in the place
    // of an option's value.
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            help = true;
            return std::nullopt;
        }
    }
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        std::optional<std::string> value;
        // The split is at the first equals sign: "--cle=a=b" gives the name "--cle" and the value
        // "a=b". "--anneau=" gives a value that is present but empty, so the next argument is not
        // taken in its place. A bare word such as "a=b" stays whole.
        if (const std::size_t equals = argument.find('=');
            equals != std::string::npos && argument.starts_with("--")) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        // Bare words may stand before, between or after the options. Once the command has its
        // number of them, the next one falls through to the lookup below, which finds no such
        // option: in "retirer A 1.0 B", the B is reported as unexpected.
        if (!argument.starts_with("-") && words.size() < command.positionals) {
            words.push_back(argument);
            continue;
        }
        if (std::find(command.options.begin(), command.options.end(), argument) ==
            command.options.end()) {
            return UsageError{argument.starts_with("-")
                                  ? "option inconnue « " + argument + " »."
                                  : "argument inattendu « " + argument + " »."};
        }
        if (!value) {
            if (i + 1 >= argc) {
                return UsageError{"il manque la valeur de " + argument + "."};
            }
            // The next argument is the value whatever it looks like, leading dashes included. The
            // ++i keeps the loop from reading it a second time as an option or a word.
            value = argv[++i];
        }
        // emplace leaves an existing entry alone and returns false in `second`, so a repeated
        // option is refused rather than one of its two values winning silently.
        if (!options.emplace(argument, *value).second) {
            return UsageError{argument + " est donnée deux fois."};
        }
    }
    // Tested after the loop because the words may come last on the line. The message can name APP
    // and VERSION because the two commands that have positionals both take this pair.
    if (words.size() < command.positionals) {
        return UsageError{"il manque l'app et sa version (APP VERSION)."};
    }
    return std::nullopt;
}

// Reports the first missing option, in the order of `names`. Presence is all it checks, so an
// option with an empty value passes. The at() calls in the command functions rely on it: they
// would throw for an absent name.
std::optional<UsageError> require(const Options& options,
                                  std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!options.contains(name)) {
            return UsageError{"il manque " + std::string(name) + "."};
        }
    }
    return std::nullopt;
}

// Returns the status so that a caller can print the reason and leave in one statement.
int fail(const std::string& text) {
    std::fprintf(stderr, "Erreur : %s\n", text.c_str());
    return exit_failure;
}

// Handed as the progress callback to steer_release, publish_suite and check_publication. The flush
// makes lines appear as they come even when stdout is a pipe or a file, which the C library
// usually buffers in blocks.
void print_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int make_key(const Options& options) {
    const Result<PrivateKey> key = PrivateKey::generate();
    if (!key) {
        return fail(key.error());
    }
    // The private key is written before anything is printed: when the file cannot be created, for
    // instance because it already exists, no public key comes out without its private half on
    // disk.
    if (Status written = key->write_new(options.at("--sortie")); !written) {
        return fail(written.error());
    }
    // The text brings its own line break, hence fputs rather than print_line. The notice that
    // follows goes to stderr, so redirecting stdout gives a file that holds the public key alone.
    std::fputs(key->public_key_text().c_str(), stdout);
    std::fprintf(stderr, "Clé privée écrite dans « %s » (mode 0600) : garde-la secrète.\n",
                 options.at("--sortie").c_str());
    return 0;
}

std::optional<std::uint64_t> parse_size(const std::string& text) {
    // Signs, spaces and units are refused, as digits alone pass. The limit of 19 digits keeps
    // stoull from overflowing: the largest such number, 9999999999999999999, is below the 64-bit
    // maximum, 18446744073709551615, which has 20 digits.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(text);
    // Zero counts as wrong input, which suits sizes and days; kept_versions, where zero has a
    // meaning, deals with it before calling this function.
    return value > 0 ? std::optional(value) : std::nullopt;
}

// "--garder N": how many earlier versions of each app stay; nothing when it is wrong.
std::optional<std::size_t> kept_versions(const Options& options, const char* command) {
    const auto found = options.find("--garder");
    if (found == options.end()) {
        return 3;
    }
    // Keeping no earlier version is a valid choice, but parse_size would refuse it, so it is
    // handled first.
    if (found->second == "0") {
        return 0;
    }
    const std::optional<std::uint64_t> count = parse_size(found->second);
    // The empty case is tested first, which makes reading *count valid. 32 passes and 33 is
    // refused. The message is printed here, so a caller has nothing left to do but return
    // exit_usage.
    if (!count || *count > 32) {
        std::fprintf(stderr,
                     "morvane-publier %s : --garder attend un nombre de versions de 0 à 32, pas "
                     "« %s ».\n",
                     command, found->second.c_str());
        return std::nullopt;
    }
    return static_cast<std::size_t>(*count);
}

std::optional<std::int64_t> validity(const Options& options, const char* command) {
    const auto found = options.find("--validite");
    if (found == options.end()) {
        return default_validity_days;
    }
    const std::optional<std::uint64_t> days = parse_size(found->second);
    // The limit is signed and the parsed number is not, so the limit is cast for the comparison. A
    // number that passes lies between 1 and max_validity_days, so the cast back to a signed type
    // below loses nothing.
    if (!days || *days > static_cast<std::uint64_t>(max_validity_days)) {
        std::fprintf(stderr,
                     "morvane-publier %s : --validite attend un nombre de jours de 1 à "
                     "%lld, pas « %s ».\n",
                     command, static_cast<long long>(max_validity_days), found->second.c_str());
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*days);
}

// Serves both promouvoir and retirer, which differ here in the kind of request and the name shown
// in messages. It relies on parse_options having collected two words, the app and then the
// version, and on main() having required --dossier and --cle.
int steer(const Options& options, const std::vector<std::string>& words, bool promote) {
    const char* name = promote ? "promouvoir" : "retirer";
    const std::optional<std::size_t> keep = kept_versions(options, name);
    const std::optional<std::int64_t> days = validity(options, name);
    // Both options are read before either is tested, so a line with two wrong values gets both
    // messages at once.
    if (!keep || !days) {
        return exit_usage;
    }
    // The values go in by position and must follow the order in which SteerRequest takes them. The
    // two words have the same type, so the compiler would not notice if they were swapped.
    SteerRequest request{promote ? SteerRequest::Kind::Promote : SteerRequest::Kind::Withdraw,
                         options.at("--dossier"),
                         options.at("--cle"),
                         words[0],
                         words[1],
                         *keep,
                         *days};
    if (Status steered = steer_release(request, print_line); !steered) {
        return fail(steered.error());
    }
    return 0;
}

// Turns the options into one request for publish_suite. A wrong value returns before that call, so
// no publishing has begun by then. Options left out keep the request's own defaults, except
// --garder, whose default comes from kept_versions.
int publish(const Options& options) {
    PublishRequest request{options.at("--source"), options.at("--cle"), options.at("--sortie")};
    if (const auto ring = options.find("--anneau"); ring != options.end()) {
        request.ring = ring->second;
    }
    const std::optional<std::size_t> keep = kept_versions(options, "publier");
    if (!keep) {
        return exit_usage;
    }
    request.keep = *keep;
    if (const auto found = options.find("--taille-partie"); found != options.end()) {
        const std::optional<std::uint64_t> size = parse_size(found->second);
        // A size of 0 fails here too, so a part size given on the command line is at least one
        // byte.
        if (!size) {
            std::fprintf(stderr,
                         "morvane-publier publier : --taille-partie attend un nombre d'octets "
                         "positif, pas « %s ».\n",
                         found->second.c_str());
            return exit_usage;
        }
        request.part_size = *size;
    }
    // Applies the same range as validity(), but without its default: when the option is absent,
    // request.validity_days keeps what PublishRequest sets. A change to the accepted range
    // concerns both places.
    if (const auto found = options.find("--validite"); found != options.end()) {
        const std::optional<std::uint64_t> days = parse_size(found->second);
        if (!days || *days > static_cast<std::uint64_t>(max_validity_days)) {
            std::fprintf(stderr,
                         "morvane-publier publier : --validite attend un nombre de jours de 1 à "
                         "%lld, pas « %s ».\n",
                         static_cast<long long>(max_validity_days), found->second.c_str());
            return exit_usage;
        }
        request.validity_days = static_cast<std::int64_t>(*days);
    }
    if (Status published = publish_suite(request, print_line); !published) {
        return fail(published.error());
    }
    return 0;
}

// main() has already made sure that exactly one of --dossier and --url was given, so one of the
// two fields is filled and the other stays as CheckRequest creates it.
int check(const Options& options) {
    CheckRequest request;
    if (const auto found = options.find("--dossier"); found != options.end()) {
        request.folder = found->second;
    }
    if (const auto found = options.find("--url"); found != options.end()) {
        request.url = found->second;
    }
    request.public_key = options.at("--cle-publique");
    if (Status checked = check_publication(request, print_line); !checked) {
        return fail(checked.error());
    }
    return 0;
}

} // namespace

// Works in a fixed order: time zone, choice of command, parsing, required options, then the
// command itself. The time zone is set first so that it holds for all the work that follows.
int main(int argc, char** argv) {
    // Zip entries carry local times: fixing the zone keeps archives identical wherever and
    // whenever the suite is republished.
    ::setenv("TZ", "UTC", 1);
    ::tzset();

    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h" || first == "aide") {
        std::fputs(general_help, stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& candidate : commands) {
        if (first == candidate.name) {
            command = &candidate;
        }
    }
    if (!command) {
        const std::string problem =
            first.empty() ? "il manque la commande." : "commande inconnue « " + first + " ».";
        std::fprintf(stderr, "morvane-publier : %s\n\n%s", problem.c_str(), general_help);
        return exit_usage;
    }

    Options options;
    std::vector<std::string> words;
    bool help = false;
    // A row was found, so `first` is not empty and argc is at least 2: the count passed here
    // cannot be negative. The program's name and the command are skipped.
    std::optional<UsageError> error =
        parse_options(*command, argc - 2, argv + 2, options, words, help);
    if (help) {
        std::fputs(command->help, stdout);
        return 0;
    }
    const std::string name = command->name;
    // Runs when parsing went well, so that a parsing error is not replaced by a later complaint
    // about a missing option.
    if (!error) {
        if (name == "cle") {
            error = require(options, {"--sortie"});
        } else if (name == "publier") {
            error = require(options, {"--source", "--cle", "--sortie"});
            // require() is content with an empty value, and --anneau is optional anyway, so
            // "--anneau=" has to be refused here before it becomes a request for a ring with no
            // name.
            if (!error && options.contains("--anneau") && options.at("--anneau").empty()) {
                error = UsageError{"--anneau attend le nom d'un anneau."};
            }
        } else if (name == "promouvoir" || name == "retirer") {
            error = require(options, {"--dossier", "--cle"});
        } else if (options.contains("--dossier") == options.contains("--url")) {
            // Equal answers mean that both options were given or that neither was; either way
            // there is no single publication to check.
            error = UsageError{"donne soit --dossier, soit --url."};
        } else {
            error = require(options, {"--cle-publique"});
        }
    }
    if (error) {
        std::fprintf(stderr, "morvane-publier %s : %s\nVoir « morvane-publier %s --help ».\n",
                     command->name, error->text.c_str(), command->name);
        return exit_usage;
    }
    if (name == "cle") {
        return make_key(options);
    }
    if (name == "promouvoir" || name == "retirer") {
        return steer(options, words, name == "promouvoir");
    }
    // The names compared above have returned by now, which leaves publier and verifier.
    return name == "publier" ? publish(options) : check(options);
}
