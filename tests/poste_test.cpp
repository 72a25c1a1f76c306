/*
 * Drives the station's command-line tool from end to end. A case lays fake apps in a suite folder,
 * or publishes them to a test server, runs the tool, then judges it by its exit status, its two
 * output streams and what is on disk. The statuses met here are 0 done, 1 an app failed, 2 a
 * refused request, 3 a source or settings file that can't be used, 4 an update put off because the
 * app is open. Cases with an open app launch a program that records its starts in a file, and wait
 * for that file before going on.
 */
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/paths.h"
#include "app/window/app_state.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "install/app_lock.h"
#include "install/fetched_ahead.h"
#include "install/tool_runner.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/poste_fixture.h"
#include "support/running_app.h"

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

namespace morvane {
namespace {

using nlohmann::json;

// The station tool run as a user runs it, though the tests may run as the superuser (whose run
// has tests of its own).
class PosteTest : public testing::PosteFixture {
  protected:
    // Set in the constructor, so that it holds before a test body runs the tool; the last argument
    // replaces a value already there.
    PosteTest() { ::setenv("MORVANE_TEST_USER_RUN", "1", 1); }

    // "Outil", an app of the test's own identifier whose program records its starts, installed
    // at 1.0 from the suite folder and open; `offer` puts another version in the folder.
    struct OpenApp {
        // Unique to the test: the program is launched and killed by this name, and the identifier
        // is built from it.
        std::string executable;
        std::string bundle_id;
        fs::path installed;
        // Rewrites the same "Outil.app" in the suite folder with the same identifier, so that only
        // the version changes.
        std::function<void(const char*)> offer;
    };
    OpenApp install_and_open(const std::string& stem) {
        // The identifier starts empty because it is built from the executable's name on the next
        // line: a program "X" gives "com.quelbrin.X".
        OpenApp app{testing::unique_name(stem), "", default_install_dir() / "Outil.app", {}};
        app.bundle_id = "com.quelbrin." + app.executable;
        const fs::path starts = root() / "starts";
        // The identifier and the name are captured by copy because `app` is returned and the
        // closure outlives this function. The fixture is captured by pointer for suite(), so
        // `offer` must be called while the test still runs.
        app.offer = [this, starts, id = app.bundle_id,
                     executable = app.executable](const char* version) {
            testing::FakeBundle bundle = testing::recording_app(id, executable, starts);
            bundle.short_version = version;
            testing::make_fake_bundle(suite(), "Outil.app", bundle);
        };
        // The order matters: 1.0 is offered, then installed, then launched from the installed copy
        // and not from the suite's.
        app.offer("1.0");
        EXPECT_EQ(poste({"installer", "--tout", "--source", suite().native()}).status, 0);
        testing::launch(app.installed, app.executable);
        // The file appears only when the program has recorded its start, so the caller's next
        // update meets an app that is really open.
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(starts); }));
        return app;
    }
};

// Gives a pointer into the listing itself, null when no app has the identifier. It holds only as
// long as that listing is alive and unchanged, so the listing must be kept in a variable while the
// result is used.
const json* app_in(const json& listing, const std::string& bundle_id) {
    for (const json& app : listing["apps"]) {
        if (app["bundle"] == bundle_id) {
            return &app;
        }
    }
    return nullptr;
}

TEST_F(PosteTest, ListsInstallsAndUpdatesFromTheServerAsTheWindowDoes) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    make_app("Débit Disque", "com.quelbrin.debitdisque", "2.1", suite());
    publish();

    // With --json the listing goes to standard output and messages to standard error, so `out` can
    // be parsed as it is.
    Run listed = poste({"liste", "--source", "en-ligne", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    json listing = json::parse(listed.out);
    EXPECT_EQ(listing["source"], "en-ligne");
    EXPECT_EQ(listing["installation"], default_install_dir().native());
    ASSERT_EQ(listing["apps"].size(), 2u);
    const json* debit = app_in(listing, "com.quelbrin.debitdisque");
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(debit, nullptr);
    EXPECT_EQ((*debit)["nom"], "Débit Disque");
    EXPECT_EQ((*debit)["etat"], "non installée");
    EXPECT_EQ((*debit)["version_offerte"], "2.1");
    // The key is present with a null value when the app is not installed; it is not left out.
    EXPECT_TRUE((*debit)["version_installee"].is_null());

    // By its name, accents and case ignored; a management system's log reads plain lines.
    const Run installed = poste({"installer", "debit DISQUE", "--source", "en-ligne"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_TRUE(contains(installed.err, "Débit Disque : Téléchargement…")) << installed.err;
    // The name comes twice: once as the prefix that tells which app the line is about, once in the
    // sentence itself.
    EXPECT_TRUE(contains(installed.err, "Débit Disque : Débit Disque 2.1 installée ("))
        << installed.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Débit Disque.app")->version, "2.1");
    EXPECT_TRUE(contains(testing::read_text(log_file_path(RunScope::user())), "installé : "));

    // The newer bundle goes into the suite folder first and is then published; the listing from
    // the server is asked for only after both.
    make_app("Débit Disque", "com.quelbrin.debitdisque", "2.2", suite());
    publish();
    listing = json::parse(poste({"liste", "--source", "en-ligne", "--json"}).out);
    // 2.1 is installed and 2.2 published, so the state changes before any update is run.
    EXPECT_EQ((*app_in(listing, "com.quelbrin.debitdisque"))["etat"], "mise à jour disponible");
    const Run updated = poste({"mettre-a-jour", "--tout", "--source", "en-ligne", "--json"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    // After an action the tool prints the whole listing again, with an "action" on the apps it
    // dealt with and the state they reached.
    listing = json::parse(updated.out);
    const json& action = (*app_in(listing, "com.quelbrin.debitdisque"))["action"];
    EXPECT_EQ(action["resultat"], "fait");
    EXPECT_TRUE(contains(action["texte"], "Débit Disque 2.2 installée")) << action.dump();
    EXPECT_EQ((*app_in(listing, "com.quelbrin.debitdisque"))["etat"], "à jour");
    // Updating everything covers installed apps only: "Outil" is in the source but was never
    // installed, so it carries no action.
    EXPECT_FALSE(app_in(listing, "com.quelbrin.outil")->contains("action"));
}

TEST_F(PosteTest, UpdatingEverythingUpdatesTheLauncherLast) {
    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    make_app("Morvane Launcher", std::string(launcher_bundle_id), "1.6.0", suite());
    make_app("Outil", "com.quelbrin.outil", "1.0", default_install_dir());
    // The launcher lies in the home Applications folder, not in the install folder, and must be
    // updated where it is.
    make_app("Morvane Launcher", std::string(launcher_bundle_id), "1.5.0", home_applications_dir());

    const Run updated = poste({"mettre-a-jour", "--tout", "--source", suite().native()});
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
    EXPECT_EQ(read_bundle_info(home_applications_dir() / "Morvane Launcher.app")->version, "1.6.0");
    const std::string log = testing::read_text(log_file_path(RunScope::user()));
    // The log is searched for the place of each install: "Outil" by the arrow before its full
    // destination, the launcher by a line that ends with its bundle's name.
    const std::size_t outil = log.find("→ " + (default_install_dir() / "Outil.app").native());
    const std::size_t launcher = log.find("Morvane Launcher.app\n");
    ASSERT_NE(outil, std::string::npos) << log;
    // A text not found gives npos, the greatest size, which would satisfy the comparison below;
    // hence the stop here.
    ASSERT_NE(launcher, std::string::npos) << log;
    EXPECT_LT(outil, launcher) << "the launcher comes once the others have ended";
    EXPECT_FALSE(contains(log, "relance")) << "the tool never relaunches the launcher";

    // Both apps are now at the source's versions, so this run finds nothing to update and still
    // ends with 0.
    const Run again = poste({"mettre-a-jour", "--tout", "--source", suite().native()});
    EXPECT_EQ(again.status, 0) << "nothing to do is done";
}

TEST_F(PosteTest, ExitStatusesSayWhatHappened) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    make_app("Outil Pro", "com.quelbrin.outilpro", "1.0", suite());
    make_app("Étalonnage", "com.quelbrin.etalonnage", "1.0", suite());
    // Differs from the app above by its accent alone. Since accents and case are ignored,
    // "etalonnage" answers to both and the tool must refuse to choose.
    make_app("Etalonnage", "com.quelbrin.etalonnage2", "1.0", suite());
    const std::string source = suite().native();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        // A fragment to look for, not the whole output.
        std::string said; // on standard error
    };
    // The cases share one station and run in order: the removal that finds nothing must come
    // before the install of the same app. They also set out how a name is matched. "outil" is the
    // whole name of one app and is accepted, though "Outil Pro" contains it. "outi" is part of two
    // names and is refused as ambiguous. "pro" is part of one name only and is still refused, that
    // app being merely suggested.
    const Case cases[] = {
        {"no command", {}, 2, "il manque la commande."},
        {"an unknown command", {"effacer"}, 2, "commande inconnue « effacer »."},
        {"an unknown option", {"liste", "--vite"}, 2, "option inconnue « --vite »."},
        {"no app named",
         {"installer", "--source", source},
         2,
         "nomme au moins une app, ou donne --tout."},
        {"an unknown app",
         {"installer", "montage", "--source", source},
         2,
         "aucune app « montage » dans la source ; apps possibles :\n  Etalonnage"},
        {"part of one app's name only",
         {"installer", "pro", "--source", source},
         2,
         "aucune app « pro » dans la source ; apps possibles :\n  Outil Pro "
         "(com.quelbrin.outilpro)"},
        {"a name two apps bear",
         {"installer", "etalonnage", "--source", source},
         2,
         "plusieurs apps répondent à « etalonnage »"},
        {"part of two apps' names",
         {"installer", "outi", "--source", source},
         2,
         "plusieurs apps répondent à « outi » :\n  Outil (com.quelbrin.outil)\n  Outil Pro"},
        {"a source that is not there",
         {"liste", "--source", (root() / "absent").native()},
         3,
         "Dossier source introuvable"},
        {"nothing to do",
         {"desinstaller", "outil", "--source", source},
         0,
         "non installée : rien à désinstaller."},
        {"an install done",
         {"installer", "com.quelbrin.outil", "--source", source},
         0,
         "Outil 1.0 installée"},
    };
    for (const Case& c : cases) {
        // Status and message are checked with EXPECT, so one wrong case does not hide those after
        // it.
        const Run run = poste(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.said)) << c.what << ": " << run.err;
    }
    // A failure is named, and makes the status 1: a tidy onto a copy already in its place.
    make_app("Outil Pro", "com.quelbrin.outilpro", "1.0", applications_dir());
    // A plain file stands where the tidy would move the app from the Applications folder. It is
    // not an app, but it takes the name, and the tool must fail rather than replace it.
    testing::write_text(default_install_dir() / "Outil Pro.app", "pas une app");
    const Run blocked = poste({"ranger", "outil pro", "--source", source});
    EXPECT_EQ(blocked.status, 1) << blocked.err;
    EXPECT_TRUE(contains(blocked.err, "Outil Pro : ")) << blocked.err;
    EXPECT_TRUE(contains(blocked.err, "existe déjà")) << blocked.err;
}

TEST_F(PosteTest, AnUnauthenticCatalogueEndsWithStatusThreeAndWritesNothing) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    publish();
    const fs::path catalogue = server.www() / "dist/catalogue.json";
    // One added space leaves the JSON's meaning as it was but changes its bytes, and that is
    // enough for the signature to be refused.
    testing::write_text(catalogue, testing::read_text(catalogue) + " ");
    // Taken after the catalogue is altered and before the tool runs, so that only the tool's own
    // writes could show.
    const testing::DiskRecord before = testing::record_disk({system()});
    const Run run = poste({"installer", "outil", "--source", "en-ligne", "--json"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(contains(run.err, "Catalogue en ligne non authentique : signature refusée."))
        << run.err;
    // A run that fails before it has a listing still prints JSON, with the same sentence as on
    // standard error.
    EXPECT_EQ(json::parse(run.out)["erreur"],
              "Catalogue en ligne non authentique : signature refusée.");
    // disk_changes describes the differences as text; an empty text means there are none.
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({system()})), "");
}

// The window and the tool, or two tools, never work on one app of one install folder at once,
// whatever HOME each runs with: the second says so and changes nothing; the first goes on to its
// end.
TEST_F(PosteTest, TheWindowAndTheToolNeverWorkOnOneAppAtOnce) {
    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    make_app("Outil", "com.quelbrin.outil", "1.0", default_install_dir());
    const fs::path gate = root() / "gate";
    // Makes the copying tool wait until the gate file exists, so the first update stays half done
    // for as long as the test needs.
    testing::hold_tool_until("/usr/bin/ditto", gate, root());
    // The window's side runs in this process, on its own state and without a window; the tool is
    // then run against the same install folder.
    App app;
    app.install_dir = default_install_dir();
    // The window has to know the installed 1.0 for the entry below, at 2.0, to be an update of it.
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.executable = "Outil";
    entry.app_path = suite() / "Outil.app";
    start_install(app, entry); // the window's update, held at its copy
    // Held at its copy: its staging folder is there, and its lock taken.
    ASSERT_TRUE(testing::eventually([&] {
        // The staging folder sits in the install folder under a hidden name made from the
        // bundle's; the rest of the name varies, so only its beginning is compared.
        for (const std::string& name : testing::tree_of(default_install_dir())) {
            if (name.starts_with(".Outil.app.morvane-")) {
                return true;
            }
        }
        return false;
    }));

    // A management job with a HOME of its own, on the same install folder.
    const std::string home_of_the_window = home().native();
    const fs::path other_home = root() / "autre-maison";
    fs::create_directories(other_home);
    ::setenv("HOME", other_home.c_str(), 1);
    // The first update's staging folder already exists here, so it is in both records and does not
    // count as a change.
    const testing::DiskRecord before = testing::record_disk({default_install_dir(), home()});
    // The install folder is given outright, because the default one would follow the new HOME and
    // the two runs would not meet.
    const Run second = poste({"mettre-a-jour", "outil", "--source", suite().native(),
                              "--installation", default_install_dir().native()});
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_TRUE(contains(second.err, "Outil : déjà en cours ailleurs.")) << second.err;
    EXPECT_FALSE(contains(second.err, "Outil : Outil")) << "the app is named once: " << second.err;
    // Compared before the gate opens; afterwards the first update's own writes would show.
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({default_install_dir(), home()})),
              "");
    ::setenv("HOME", home_of_the_window.c_str(), 1);

    // Opening the gate lets the held copy finish.
    testing::write_text(gate, "");
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    // The refused second run must not have spoiled the first one, which ends as done with 2.0 in
    // place.
    EXPECT_EQ(task_of(app.tasks, "com.quelbrin.outil")->kind, TaskMessage::Kind::Done);
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
}

TEST_F(PosteTest, TheAdministratorsFileFixesTheSource) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    const fs::path fixed_install = root() / "Installations gérées";
    // Written through the JSON library, so that quotes or accents in the paths are encoded as a
    // real file would have them.
    testing::write_text(
        managed_settings_path(),
        json{{"source", suite().native()}, {"installation", fixed_install.native()}}.dump());
    // Neither the source nor the install folder is on the command line: both values in the listing
    // can only come from the administrator's file.
    const Run listed = poste({"liste", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json listing = json::parse(listed.out);
    EXPECT_EQ(listing["source"], suite().native());
    EXPECT_EQ(listing["installation"], fixed_install.native());
    const Run refused = poste({"liste", "--source", "en-ligne"});
    // Asking for another source than the fixed one counts as a refused request (2), not as a
    // source that can't be used (3).
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "fixée par l'administrateur")) << refused.err;
    EXPECT_FALSE(fs::exists(source_txt_path())) << "the user's settings are left as they are";

    // A broken file stops the tool, naming the file, the line and the column: the station is
    // never run on the user's own settings in its place.
    testing::write_text(managed_settings_path(), "{\n  \"source\": \"en-ligne\",\n}\n");
    const Run broken = poste({"liste", "--json"});
    EXPECT_EQ(broken.status, 3) << broken.err;
    const std::string why = "Réglages de l'administrateur inutilisables (" +
                            managed_settings_path().native() +
                            ", ligne 3, colonne 1) : JSON mal formé.";
    EXPECT_TRUE(contains(broken.err, why)) << broken.err;
    // The JSON output carries exactly the sentence looked for on standard error, so scripts and
    // people read the same reason.
    EXPECT_EQ(json::parse(broken.out)["erreur"], why);
    // A misspelt key is named; the rest of the file is used.
    testing::write_text(managed_settings_path(),
                        json{{"source", suite().native()}, {"instalation", "/ailleurs"}}.dump());
    const Run warned = poste({"liste"});
    // An unknown key is a warning only: the source in the same file is still used and the listing
    // succeeds.
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_TRUE(
        contains(warned.err, "Attention : gere.json : clé inconnue « instalation » ignorée"))
        << warned.err;
}

// A shared source folder names an app with a line break and a terminal's escape sequence: the
// administrator's terminal and the log show them as escapes, never as lines or commands of
// their own.
TEST_F(PosteTest, NamesFromTheSourceReachTheTerminalAndTheLogEscaped) {
    // The line break would start a line that looks like another app's status, and the escape
    // sequence would erase the terminal's current line.
    const std::string hostile = "x\nOutil (com.quelbrin.outil) : à jour\x1b[2K";
    // What must be printed instead: the backslash is doubled here, so the text holds the two
    // characters "\" and "n", and "\x1b" is spelt out in four. Accents stay as they are.
    const std::string shown = "x\\nOutil (com.quelbrin.outil) : à jour\\x1b[2K";
    make_app(hostile, "com.quelbrin.piege", "1.0", suite());
    const std::string source = suite().native();

    const Run listed = poste({"liste", "--source", source});
    // Compared whole: one app gives exactly one line, whatever its name holds.
    EXPECT_EQ(listed.out, shown + " (com.quelbrin.piege) : non installée ; proposée 1.0\n");
    // "rien" matches no app, which makes the tool list the possible names: another way for the
    // source's text to reach the terminal.
    const Run unknown = poste({"installer", "rien", "--source", source});
    EXPECT_TRUE(contains(unknown.err, "\n  " + shown + " (com.quelbrin.piege)")) << unknown.err;
    const Run installed = poste({"installer", "com.quelbrin.piege", "--source", source});
    EXPECT_EQ(installed.status, 0) << installed.err;
    // The same checks on both places: no raw escape character, no forged line, and the escaped
    // form present, so that a name simply dropped would not pass.
    for (const std::string& text :
         {installed.err, testing::read_text(log_file_path(RunScope::user()))}) {
        EXPECT_FALSE(contains(text, "\x1b")) << text;
        EXPECT_FALSE(contains(text, "\nOutil (")) << text;
        EXPECT_TRUE(contains(text, shown)) << text;
    }
}

// A policy that runs at every check-in: a second run changes nothing, quits nothing, and says so
// in one line (nothing at all when quiet); scripts read machine codes beside today's words.
TEST_F(PosteTest, RunsAgainChangeNothingAndSayItInOneLine) {
    const std::string executable = testing::unique_name("Rerun");
    const fs::path starts = root() / "starts";
    // An identifier of this test's own: the quit reaches every app of an identifier, and tests
    // run side by side.
    testing::FakeBundle app =
        testing::recording_app("com.quelbrin." + executable, executable, starts);
    testing::make_fake_bundle(suite(), "Outil.app", app);
    const std::string source = suite().native();
    ASSERT_EQ(poste({"installer", "outil", "--source", source}).status, 0);
    const fs::path installed = default_install_dir() / "Outil.app";
    testing::launch(installed, executable);
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(starts); }));
    // Covers the Trash as well as the install folder, so that a copy replaced and thrown away
    // would show even if the installed one looked the same.
    const testing::DiskRecord before =
        testing::record_disk({default_install_dir(), trash_dir(RunScope::user())});

    struct Case {
        std::vector<std::string> args;
        // Compared for equality, so one extra progress line is a failure.
        std::string err; // standard error, whole
    };
    // A named app gets a line of its own; "--tout" sums up in one line for the whole run; the
    // quiet option leaves nothing at all.
    const Case cases[] = {
        {{"installer", "outil"}, "Outil : déjà installée, à jour : rien à faire.\n"},
        {{"mettre-a-jour", "--tout"}, "Rien à faire.\n"},
        {{"installer", "--tout"}, "Rien à faire.\n"},
        {{"mettre-a-jour", "--tout", "--silencieux"}, ""},
    };
    for (const Case& c : cases) {
        // The table is constant, so each case's arguments are copied before the source is added.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--source", source});
        const Run again = poste(args);
        EXPECT_EQ(again.status, 0) << args.front();
        EXPECT_EQ(again.err, c.err) << args.front();
        EXPECT_EQ(again.out, "") << "no listing on standard output";
    }
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({default_install_dir(),
                                                                  trash_dir(RunScope::user())})),
              "");
    // Each start adds the program's path and a line break to the file. One line in all means one
    // start, the test's own: an app quit and reopened would have left a second.
    EXPECT_EQ(testing::read_text(starts),
              (installed / "Contents/MacOS" / executable).native() + "\n")
        << "the open app was never quit nor reopened";

    const json listing =
        json::parse(poste({"installer", "outil", "--source", source, "--json"}).out);
    // Refers into `listing`, which is why the parsed JSON is kept in a variable of its own.
    const json& outil = *app_in(listing, "com.quelbrin." + executable);
    EXPECT_EQ(outil["etat"], "à jour");
    EXPECT_EQ(outil["etat_code"], "a_jour");
    EXPECT_EQ(outil["action"]["resultat"], "rien a faire");
    // The words hold spaces and may hold accents, as "à jour" does; the codes beside them keep to
    // plain letters and underscores, "a_jour" and "rien_a_faire".
    EXPECT_EQ(outil["action"]["resultat_code"], "rien_a_faire");

    // Asked to, it reinstalls, and the open app is left as it is: the update waits.
    const Run reinstalled = poste({"installer", "outil", "--reinstaller", "--source", source});
    // The option turns "nothing to do" into work to be done, and work on an open app is put off:
    // 4, not 0.
    EXPECT_EQ(reinstalled.status, 4) << reinstalled.err;
    EXPECT_EQ(reinstalled.err, "Outil : mise à jour différée (ouverte).\n");
    // Ends the launched program, which would otherwise outlive the test.
    testing::kill_all(executable);

    // A job that launchd starts without HOME: no guess.
    const Run homeless = run(MORVANE_POSTE_TEST_PROGRAM, {"liste", "--source", source}, true, true);
    // Without HOME the user's folders are unknown, so the run is refused as a request that can't
    // be served, even though the source is given.
    EXPECT_EQ(homeless.status, 2);
    EXPECT_TRUE(contains(homeless.err, "HOME n'est pas défini")) << homeless.err;
}

// An editor has the app open: the tool leaves it open and defers its update (status 4); in a
// maintenance window it asks the app to quit, updates it and reopens it.
TEST_F(PosteTest, AnOpenAppIsDeferredUnlessAMaintenanceWindowQuitsIt) {
    const std::string executable = testing::unique_name("Ouvert");
    // An identifier of this test's own: the quit reaches every app of an identifier, and tests
    // run side by side.
    const std::string bundle_id = "com.quelbrin." + executable;
    const fs::path starts = root() / "starts";
    // Rewrites one bundle under the same name, identifier and starts file, so that the second
    // version is an update of the first and records its starts in the same place.
    const auto publish_version = [&](const char* version) {
        testing::FakeBundle app = testing::recording_app(bundle_id, executable, starts);
        app.short_version = version;
        testing::make_fake_bundle(suite(), "Outil.app", app);
    };
    publish_version("1.0");
    const std::string source = suite().native();
    ASSERT_EQ(poste({"installer", "--tout", "--source", source}).status, 0);
    const fs::path installed = default_install_dir() / "Outil.app";
    testing::launch(installed, executable);
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(starts); }));
    // Offered only once 1.0 is running: the update below has to meet an open app.
    publish_version("2.0");

    const Run deferred = poste({"mettre-a-jour", "--tout", "--source", source, "--json"});
    ASSERT_EQ(deferred.status, 4) << deferred.err << deferred.out;
    // The whole of standard error: the update begins, then is put off with 2.0 made ready. The
    // JSON goes to the other stream and does not mix with it.
    EXPECT_EQ(deferred.err,
              "Outil : Mise à jour…\n"
              "Outil : mise à jour différée (ouverte). 2.0 prête : installée à sa fermeture.\n")
        << "the copy made ready beside, the open app left as it is";
    const json listing = json::parse(deferred.out);
    const json& action = (*app_in(listing, bundle_id))["action"];
    EXPECT_EQ(action["resultat"], "differe");
    EXPECT_EQ(action["resultat_code"], "differe");
    // "differe" must mean that the installed copy has not been touched.
    EXPECT_EQ(read_bundle_info(installed)->version, "1.0");

    const Run quit =
        poste({"mettre-a-jour", "--tout", "--source", source, "--quitter-les-apps", "1"});
    // The same request as before ends with 0 instead of 4: the option lets the tool close the app,
    // and so the update goes through.
    EXPECT_EQ(quit.status, 0) << quit.err;
    EXPECT_EQ(read_bundle_info(installed)->version, "2.0");
    // Both starts come from the same path, so their number tells them apart. The first and last
    // line breaks are at the same place after one start and at two places after two. The wait is
    // needed because the reopened program records its start in its own time.
    EXPECT_TRUE(testing::eventually([&] {
        return testing::started_from(starts, installed, executable) &&
               testing::read_text(starts).find('\n') != testing::read_text(starts).rfind('\n');
    })) << "reopened: "
        << testing::read_text(starts);
    testing::kill_all(executable);
}

// An open app's update is fetched ahead, and the follow-up puts it in place once the app closes,
// from the cache alone: the source gone by then changes nothing.
TEST_F(PosteTest, ADeferredUpdateIsFetchedAheadAndAppliedOnceTheAppCloses) {
    const OpenApp app = install_and_open("Attente");
    const std::string& bundle_id = app.bundle_id;
    const fs::path& installed = app.installed;
    const std::string source = suite().native();
    // The app is open by now, so this version can be fetched but not put in place.
    app.offer("2.0");

    EXPECT_EQ(poste({"mettre-a-jour", "--tout", "--source", source}).status, 4);
    // One folder for each identifier, holding the bundle under its own name; the copy there is a
    // full app whose version can be read.
    const fs::path ready = fetched_ahead_dir(RunScope::user()) / bundle_id / "Outil.app";
    EXPECT_EQ(read_bundle_info(ready)->version, "2.0") << "fetched ahead, ready";
    const json listing = json::parse(poste({"liste", "--source", source, "--json"}).out);
    const json& waiting = (*app_in(listing, bundle_id))["differee"];
    EXPECT_EQ(waiting["version"], "2.0") << listing.dump();
    EXPECT_EQ(waiting["preparee"], true);
    EXPECT_TRUE(waiting["echeance"].is_null()) << "no deadline unless the administrator sets one";
    // Kept to be compared after the second deferral: the time must be that of the first, or an app
    // deferred again and again would always seem newly deferred.
    const std::int64_t since = waiting["depuis_epoque"];

    // Still open: the follow-up leaves it; a second deferral keeps the first one's time.
    const Run open = poste({"mettre-a-jour", "--differees"});
    // The follow-up ends with 0 when the app is still open, where the "--tout" run ends with 4:
    // leaving the app alone is not a new deferral.
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_EQ(read_bundle_info(installed)->version, "1.0");
    EXPECT_EQ(poste({"mettre-a-jour", "--tout", "--source", source}).status, 4);
    const json again = json::parse(poste({"liste", "--source", source, "--json"}).out);
    EXPECT_EQ((*app_in(again, bundle_id))["differee"]["depuis_epoque"], since);

    // The app must be closed before the follow-up runs, or its update would be left waiting again.
    testing::kill_all(app.executable);
    // The source is moved away after the copy was made ready, so the version installed next can
    // only come from the cache.
    fs::rename(suite(), root() / "volume démonté");
    const Run applied = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read_bundle_info(installed)->version, "2.0");
    // The parent is the app's own folder in the cache: it must go with the copy, not stay behind
    // empty.
    EXPECT_FALSE(fs::exists(ready.parent_path())) << "the copy went in, nothing is left waiting";
    const Run idle = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(idle.status, 0);
    // With nothing left waiting, a follow-up says the same words as an ordinary run that has
    // nothing to do.
    EXPECT_EQ(idle.err, "Rien à faire.\n");
}

// A copy fetched ahead goes once a newer version is installed past it: nothing lingers in the
// cache, and the follow-up finds nothing to do.
TEST_F(PosteTest, ACopyFetchedAheadGoesOnceANewerOneIsInstalled) {
    const OpenApp app = install_and_open("Passee");
    const std::string source = suite().native();
    app.offer("2.0");
    // Puts 2.0 in the cache: the app is open, so the update is deferred and its copy kept ready.
    ASSERT_EQ(poste({"mettre-a-jour", "--tout", "--source", source}).status, 4);
    const fs::path waiting = fetched_ahead_dir(RunScope::user()) / app.bundle_id;
    ASSERT_TRUE(fs::exists(waiting / "Outil.app"));

    // Closed so that 3.0 can be installed at once, without passing through a deferral of its own.
    testing::kill_all(app.executable);
    app.offer("3.0");
    const Run newer = poste({"mettre-a-jour", "--tout", "--source", source});
    EXPECT_EQ(newer.status, 0) << newer.err;
    // The installed version must be the source's 3.0, not the older 2.0 that was ready in the
    // cache.
    EXPECT_EQ(read_bundle_info(app.installed)->version, "3.0");
    EXPECT_FALSE(fs::exists(waiting)) << "2.0's copy is superseded";
    // If 2.0's copy had stayed, this follow-up could have put it over the newer 3.0.
    EXPECT_EQ(poste({"mettre-a-jour", "--differees"}).err, "Rien à faire.\n");
}

// A dry run says what each app would get and what it would download, and changes nothing.
TEST_F(PosteTest, ADryRunSaysWhatWouldBeDoneAndChangesNothing) {
    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    make_app("Autre", "com.quelbrin.autre", "1.0", suite());
    // One app to update, from 1.0 to 2.0, and one not installed: the two dry runs below each
    // concern one of them.
    make_app("Outil", "com.quelbrin.outil", "1.0", default_install_dir());
    publish();
    // Taken once before both dry runs and compared after the second, so a change made by either
    // would show.
    const testing::DiskRecord before =
        testing::record_disk({default_install_dir(), trash_dir(RunScope::user())});
    const Run planned =
        poste({"mettre-a-jour", "--tout", "--source", "en-ligne", "--essai", "--json"});
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_TRUE(contains(planned.err, "Outil : mettrait à jour 1.0 → 2.0 (")) << planned.err;
    // The size is given as an upper bound, "au plus", and in kilobytes; a size rounded to larger
    // units could read as nothing for so small an app.
    EXPECT_TRUE(contains(planned.err, " ko à télécharger au plus)"))
        << "a small app's size keeps its figures: " << planned.err;
    const json plan = json::parse(planned.out);
    // "prevu" sets planned work apart from work done, which is reported as "fait".
    EXPECT_EQ((*app_in(plan, "com.quelbrin.outil"))["action"]["resultat_code"], "prevu");
    const Run fresh = poste({"installer", "--tout", "--source", suite().native(), "--essai"});
    // The whole output: "installer --tout" plans only the missing "Autre" and passes over "Outil",
    // installed at 1.0 though 2.0 is offered. From a folder the line names a copy and not a
    // download.
    EXPECT_EQ(fresh.err, "Autre : installerait 1.0 (copie depuis " + suite().native() + ")\n");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({default_install_dir(),
                                                                  trash_dir(RunScope::user())})),
              "");
}

// The server down: "liste" still says what the station holds, and why the source is missing.
TEST_F(PosteTest, WithTheServerDownTheListingSaysWhatIsInstalled) {
    make_app("Outil", "com.quelbrin.outil", "1.3", default_install_dir());
    ::setenv("MORVANE_TEST_SERVER", "https://127.0.0.1:1/dist", 1);
    // The address set above points at a local port where no server of the test listens, so the
    // connection fails without leaving the machine.
    const Run plain = poste({"liste", "--source", "en-ligne"});
    // The listing is printed, yet the status is 3: a script must be able to tell that the source
    // was not read.
    EXPECT_EQ(plain.status, 3);
    EXPECT_TRUE(contains(plain.err, "Erreur : Serveur Morvane")) << plain.err;
    EXPECT_EQ(plain.out, "Outil (com.quelbrin.outil) : installée 1.3 dans " +
                             (default_install_dir() / "Outil.app").native() +
                             " ; version proposée inconnue\n");
    const json listing = json::parse(poste({"liste", "--source", "en-ligne", "--json"}).out);
    // The key is "erreur_source", not the "erreur" of a run that has nothing to show: here the
    // apps are listed beside it.
    EXPECT_TRUE(listing["erreur_source"].get<std::string>().starts_with("Serveur Morvane"));
    const json& outil = *app_in(listing, "com.quelbrin.outil");
    EXPECT_EQ(outil["version_installee"], "1.3");
    // Null stands for an offered version that is unknown, as it stands for an installed one when
    // there is none.
    EXPECT_TRUE(outil["version_offerte"].is_null());
}

// What the administrator writes for the fleet: a record per station in a shared folder, pins, and
// apps left out; and an update taken back.
TEST_F(PosteTest, TheAdministratorsRecordPinsExclusionsAndATakenBackUpdate) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    make_app("Autre", "com.quelbrin.autre", "1.0", suite());
    make_app("Tiers", "com.quelbrin.tiers", "1.0", suite());
    const fs::path reports = root() / "rapports";
    fs::create_directories(reports);
    // The JSON library reads a braced list of pairs that begin with a string as an object, so
    // "versions" maps an identifier to its pin. The lone string in braces becomes an array of one
    // identifier for "exclues".
    testing::write_text(managed_settings_path(), json{{"source", suite().native()},
                                                      {"rapport", reports.native()},
                                                      {"versions", {{"com.quelbrin.autre", "1.0"}}},
                                                      {"exclues", {"com.quelbrin.tiers"}}}
                                                     .dump());
    // Runs without --source: it comes from the file just written, which must therefore exist
    // before this line.
    const Run all = poste({"installer", "--tout"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_FALSE(fs::exists(default_install_dir() / "Tiers.app")) << "excluded from --tout";
    EXPECT_TRUE(contains(all.err, "Tiers : laissée de côté : exclue par l'administrateur."))
        << "--tout says what it leaves: " << all.err;

    // Both apps get a newer version, so that only the pin can explain why one of them stays at
    // 1.0.
    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    make_app("Autre", "com.quelbrin.autre", "2.0", suite());
    const Run updated = poste({"mettre-a-jour", "--tout"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Autre.app")->version, "1.0") << "pinned";
    EXPECT_TRUE(contains(updated.err, "Autre : laissée de côté : épinglée à 1.0 par "
                                      "l'administrateur."))
        << updated.err;
    // A pinned app is up to date when it has the pinned version: 1.0 is installed and 2.0 offered,
    // and both are shown.
    EXPECT_TRUE(contains(poste({"liste"}).out, "Autre (com.quelbrin.autre) : à jour ; proposée "
                                               "2.0 ; installée 1.0"));
    // Naming the app does not lift the pin; it only brings the reason as the answer.
    const Run named = poste({"mettre-a-jour", "autre"});
    EXPECT_TRUE(contains(named.err, "Autre : épinglée à 1.0 par l'administrateur")) << named.err;

    const std::vector<std::string> written = testing::tree_of(reports);
    // Several runs have been made by now and there is still one file: a later record takes the
    // place of the earlier one.
    ASSERT_EQ(written.size(), 1u) << "one file per station, nothing left beside it";
    const json report = json::parse(testing::read_text(reports / written.front()));
    EXPECT_EQ(report["identifiant"].get<std::string>() + ".json", written.front())
        << "named after the station, not its host name, which imaged Macs share";
    EXPECT_FALSE(report["poste"].get<std::string>().empty());
    // Without this flag a report that lacks the app would pass, as the checks inside the loop
    // would never run.
    bool seen = false;
    for (const json& app : report["apps"]) {
        if (app["bundle"] == "com.quelbrin.outil") {
            seen = true;
            EXPECT_EQ(app["version_installee"], "2.0");
            // The last run named "Autre", yet this app's own last action is still its update to
            // 2.0.
            EXPECT_EQ(app["derniere_action"]["action"], "mettre-a-jour");
            EXPECT_EQ(app["derniere_action"]["resultat"], "fait");
        }
    }
    EXPECT_TRUE(seen) << report.dump();

    // The copy the update replaced was kept: "revenir" puts it back, the new one to the Trash.
    const Run back = poste({"revenir", "outil"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "1.0");
    // Taking an update back throws nothing away for good: the version it removes can still be
    // found in the Trash.
    EXPECT_EQ(read_bundle_info(trash_dir(RunScope::user()) / "Outil.app")->version, "2.0");
    // The kept copy was moved back into place by the first call, and the 2.0 in the Trash does not
    // count as a previous version, so a second call has nothing to go back to.
    EXPECT_EQ(poste({"revenir", "outil"}).err, "Outil : aucune version précédente gardée.\n");
    const std::string log = testing::read_text(log_file_path(RunScope::user()));
    EXPECT_TRUE(contains(log, "] morvane-poste (")) << log;
    EXPECT_TRUE(contains(log, ") : revenu à la version précédente : ")) << log;
}

// The tool that ships: no window, no graphics library, no display needed.
TEST_F(PosteTest, TheShippedToolNeedsNoDisplayNorGraphicsLibraries) {
    // ldd lists the shared libraries the program is linked with, including those brought in by
    // other libraries.
    const Result<ToolOutput> linked = run_tool({"/usr/bin/ldd", {MORVANE_POSTE_PROGRAM}});
    // The result is tested before it is dereferenced; a failed ldd must stop the test, since its
    // empty output would contain no library name and pass.
    ASSERT_TRUE(linked && linked->exit_ok);
    for (const char* library : {"libglfw", "libGL", "libX11"}) {
        EXPECT_FALSE(contains(linked->stdout_bytes, library)) << library;
    }
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    // Run by the superuser, the shipped tool would keep to the system's folders, which are not
    // the test's: it lists as an unprivileged user instead, which reads the test's folders only.
    std::vector<std::string> args{"liste", "--source", suite().native(), "--installation",
                                  (root() / "installees").native()};
    if (::geteuid() == 0) {
        // The unprivileged user must be able to read and enter the test's root folder; writing
        // stays with the owner.
        fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        args.insert(args.end(), {"--utilisateur", "nobody"});
    }
    // Runs the shipped program itself, where the other cases use the build made for tests. The
    // source and the install folder are both given, so it relies on neither default.
    const Run listed = run(MORVANE_POSTE_PROGRAM, args, false);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "Outil (com.quelbrin.outil) : non installée ; proposée 1.0\n");
    // The help goes to standard output with status 0, as an answer that was asked for, unlike the
    // messages for a wrong command line.
    const Run help = run(MORVANE_POSTE_PROGRAM, {"mettre-a-jour", "--help"}, false);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Statut de sortie : 0 fait"));
}

} // namespace
} // namespace morvane
