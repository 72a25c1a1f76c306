#include "base/files.h"
#include "install/failure_advice.h"
#include "install/running_apps.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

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
}

// An app is open when a process runs a program from inside its installed bundle: a program of
// the same name elsewhere, or another user's copy, does not make this user's app open.
TEST(RunningApps, AnAppIsOpenByItsProgramsPath) {
    const InstalledMap installed{
        {"com.quelbrin.chutiers", {"/A/Chutiers.app", "1.0", "Chutiers"}},
        {"com.quelbrin.proxys", {"/A/Proxys.app", "1.0", "Proxys"}},
        {"com.quelbrin.timecode", {"/A/Timecode.app", "1.0", "Timecode"}},
        {"com.quelbrin.vide", {"/A/Vide.app", "1.0", ""}},
    };
    const unsigned me = ::geteuid();
    const std::vector<platform::RunningProgram> running{
        {me, {"/A/Proxys.app/Contents/MacOS/Proxys"}},
        {me, {"/tmp/ailleurs/Chutiers"}},
        {me, {"/A/Chutiers.app2/Contents/MacOS/Chutiers"}},
        {me + 1, {"/A/Timecode.app/Contents/MacOS/Timecode"}},
        {me, {"/A/Vide.app"}},
    };
    EXPECT_EQ(open_apps(installed, running, RunScope::user()),
              (std::unordered_set<std::string>{"com.quelbrin.proxys"}));
}

// A failure reads in French, the system's or a tool's English words for its cause replaced, and
// one the user can mend says what to do; the others are left as they are.
TEST(FailureAdvice, CausesReadInFrenchAndMendableOnesSayWhatToDo) {
    struct Case {
        std::string failure;
        std::string shown;
    };
    const std::string tool = "copie impossible : ditto: /Volumes/NEXIS/Chutiers.app: ";
    const Case cases[] = {
        {"copie impossible : " + system_error_text(ENOSPC),
         "copie impossible : disque plein — libérer de la place, puis recommencer."},
        {tool + std::strerror(EROFS),
         tool + "volume en lecture seule — choisir un autre dossier d'installation."},
        {tool + std::strerror(EACCES), tool + "permission refusée — choisir un dossier où écrire, "
                                              "ou demander à l'administrateur du poste."},
        {tool + std::strerror(ENOENT), tool + "fichier introuvable"},
        {"Serveur Morvane : réponse HTTP 500.", "Serveur Morvane : réponse HTTP 500."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_what_to_do(c.failure), c.shown);
    }
    // A number with no words of ours keeps the system's own beside its number.
    EXPECT_EQ(system_error_text(EDOM),
              "erreur du système n° " + std::to_string(EDOM) + " (" + std::strerror(EDOM) + ")");
}

} // namespace
} // namespace morvane
