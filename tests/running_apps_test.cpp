#include "base/files.h"
#include "install/failure_advice.h"
#include "install/running_apps.h"
#include "platform/platform.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using Processes = std::vector<platform::OwnProcess>;

// A process counts for an app by its whole name, or, past the length the system keeps, by the
// part kept and a command line that runs a program of the app's name.
TEST(RunningApps, AProgramIsFoundByItsNameOrItsCommandLine) {
    const std::size_t kept = platform::process_name_limit();
    const std::string long_name = std::string(kept, 'L') + "ongue";
    const std::string cut = long_name.substr(0, kept);
    struct Case {
        const char* what;
        std::string executable;
        Processes processes;
        bool runs;
    };
    const Case cases[] = {
        {"whole name", "Chutiers", {{"bash", {}}, {"Chutiers", {}}}, true},
        {"another program", "Chutiers", {{"Chutiers2", {}}, {"Chut", {}}}, false},
        {"no name", "", {{"", {}}}, false},
        {"cut name, its program on the command line",
         long_name,
         {{cut, {"/bin/sh", "/Applications/X.app/Contents/MacOS/" + long_name}}},
         true},
        {"cut name, another program", long_name, {{cut, {"/bin/sh", "/tmp/" + cut + "x"}}}, false},
        {"a short name is never matched by its command line",
         "Outil",
         {{"sh", {"/bin/sh", "/Applications/Outil.app/Contents/MacOS/Outil"}}},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs_among(c.executable, c.processes), c.runs) << c.what;
    }

    const InstalledMap installed{
        {"com.quelbrin.chutiers", {"/A/Chutiers.app", "1.0", "Chutiers"}},
        {"com.quelbrin.proxys", {"/A/Proxys.app", "1.0", "Proxys"}},
        {"com.quelbrin.vide", {"/A/Vide.app", "1.0", ""}},
    };
    EXPECT_EQ(open_apps(installed, {{"Proxys", {}}, {"zsh", {}}}),
              (std::unordered_set<std::string>{"com.quelbrin.proxys"}));
}

// A failure the user can mend says what to do, in the system's words for its cause; the others
// are left as they are.
TEST(FailureAdvice, MendableCausesSayWhatToDo) {
    struct Case {
        int error;
        const char* advice;
    };
    const Case cases[] = {
        {ENOSPC, "disque plein : libérer de la place, puis recommencer."},
        {EROFS, "volume en lecture seule : choisir un autre dossier d'installation."},
        {EACCES, "droits insuffisants : choisir un dossier où écrire, ou demander à "
                 "l'administrateur du poste."},
    };
    for (const Case& c : cases) {
        const std::string failure = "copie impossible : " + system_error_text(c.error);
        EXPECT_EQ(with_what_to_do(failure), failure + " — " + c.advice);
    }
    EXPECT_EQ(with_what_to_do("Serveur Morvane : réponse HTTP 500."),
              "Serveur Morvane : réponse HTTP 500.");
}

} // namespace
} // namespace morvane
