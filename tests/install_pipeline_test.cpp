/*
 * Runs the install functions on fake bundles and checks what they leave behind: the returned path,
 * the file tree, the versions, the Trash and the log. Many tests build a bundle in a source
 * folder, call install_bundle through the fixture, then read the installed copy or compare two
 * disk records to show that a refused install changed nothing. Scripts stand in for ditto and
 * osascript and must be set before the install call. Running apps are recording bundles that write
 * a line when they start, so a relaunch can be counted. The self-update check spans two processes:
 * a test starts this same program from inside a bundle and passes it paths through environment
 * variables.
 */
#include "app/log.h"
#include "app/paths.h"
#include "base/system_folders.h"
#include "catalogue/app_entry.h"
#include "catalogue/bundle.h"
#include "install/install_pipeline.h"
#include "install/tool_runner.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <sys/xattr.h>

namespace morvane {
namespace {

using testing::FakeBundle;
using testing::make_fake_bundle;
using testing::read_text;
using testing::tree_of;

// Fixture shared by the tests that run inside this process; the self-update child is a plain TEST
// and sets its own system root.
class InstallPipelineTest : public testing::IsolatedTest {
  protected:
    // The Trash exists from the start, so a test that wants the move into it to fail has to remove
    // the folder first.
    InstallPipelineTest() { fs::create_directories(trash_dir(RunScope::user())); }

    fs::path source() const { return root() / "source"; }
    // The folder is not created here: some tests check that the code under test left it absent.
    fs::path install_folder() const { return default_install_dir(); }

    // An unreadable or missing bundle gives a text that matches no expected version, so the
    // comparison fails instead of the test crashing.
    std::string version_at(const fs::path& bundle) {
        const auto info = read_bundle_info(bundle);
        return info ? info->version : "(illisible)";
    }

    // Passing no installed path means a first install; otherwise it names the copy to replace.
    // Tests that need another install folder call install_bundle directly.
    Result<fs::path> install(const fs::path& bundle, const std::string& name, const std::string& id,
                             const std::string& executable,
                             const std::optional<fs::path>& installed = std::nullopt) {
        return install_bundle(bundle, name, id, executable, installed, install_folder());
    }
};

TEST_F(InstallPipelineTest, FreshInstallGoesIntoTheSuiteFolderWithItsIcon) {
    const fs::path bundle = make_fake_bundle(source(), "Outil.app", {.short_version = "2.0"});
    // The file system may refuse user attributes, so the outcome is kept and the later check runs
    // only if the mark was really written. The size 4 counts the characters of "0081" without the
    // closing zero.
    const bool quarantined = ::setxattr((bundle / "Contents/Info.plist").c_str(),
                                        "user.com.apple.quarantine", "0081", 4, 0) == 0;

    const Result<fs::path> installed = install(bundle, "Outil", "com.quelbrin.outil", "");
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, install_folder() / "Outil.app");
    EXPECT_EQ(version_at(*installed), "2.0");
    EXPECT_TRUE(fs::exists(bundle)); // the source stays
    // The whole tree is compared, so a leftover staging copy would fail here as well. The carriage
    // return belongs to the icon's file name.
    EXPECT_EQ(tree_of(install_folder()),
              (std::vector<std::string>{"Icon\r", "Outil.app", "Outil.app/Contents",
                                        "Outil.app/Contents/Info.plist", "Outil.app/Contents/MacOS",
                                        "Outil.app/Contents/MacOS/Outil"}));
    if (quarantined) {
        // With a null buffer and size 0, getxattr returns the length of the value, or -1 when
        // there is none; a negative result means the copy lost the mark.
        EXPECT_LT(::getxattr((*installed / "Contents/Info.plist").c_str(),
                             "user.com.apple.quarantine", nullptr, 0),
                  0);
    }
    // Both searches start at the bracket, so what precedes it on the line is not compared, while
    // the newline pins the end of the text.
    const std::string log = read_text(log_file_path(RunScope::user()));
    EXPECT_NE(log.find("] icône Morvane sur " + install_folder().native() + " : posée\n"),
              std::string::npos);
    EXPECT_NE(log.find("] installé : " + bundle.native() + " → " + installed->native() + "\n"),
              std::string::npos);
}

TEST_F(InstallPipelineTest, UnusableInstallFolderFallsBackToTheHomeSuiteFolder) {
    // A plain file in the middle of the path stops folder creation for every user, root included,
    // which permissions would not do.
    testing::write_text(root() / "a-file", "");
    const fs::path bundle = make_fake_bundle(source(), "Outil.app");
    const Result<fs::path> installed = install_bundle(
        bundle, "Outil", "com.quelbrin.outil", "", std::nullopt, root() / "a-file/Morvane Tools");
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, home() / "Applications/Morvane Tools/Outil.app");
    // The fallback folder is a suite folder too, so it gets the icon like the configured one.
    EXPECT_TRUE(fs::exists(home() / "Applications/Morvane Tools/Icon\r"));
}

TEST_F(InstallPipelineTest, UpdateReplacesInPlaceAndTrashesTheOldCopy) {
    // The old copy sits outside the suite folder, so the returned path shows that an update stays
    // where the app already was.
    const fs::path old_copy =
        make_fake_bundle(applications_dir(), "Outil.app", {.short_version = "1.0"});
    // Two names are taken in the Trash: "Outil.app" and "Outil 2.app" are skipped, and the old
    // copy must land as "Outil 3.app".
    fs::create_directories(trash_dir(RunScope::user()) / "Outil.app");
    fs::create_directories(trash_dir(RunScope::user()) / "Outil 2.app");
    // A staging copy left by an earlier failed install is cleared first.
    testing::write_text(applications_dir() / ".Outil.app.morvane/stale", "");
    const fs::path bundle = make_fake_bundle(source(), "Outil.app", {.short_version = "1.1"});

    const Result<fs::path> installed = install(bundle, "Outil", "com.quelbrin.outil", "", old_copy);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, old_copy);
    EXPECT_EQ(version_at(old_copy), "1.1");
    // Version 1.0 shows that the replaced copy was moved here, not the new one.
    EXPECT_EQ(version_at(trash_dir(RunScope::user()) / "Outil 3.app"), "1.0");
    EXPECT_FALSE(fs::exists(applications_dir() / ".Outil.app.morvane"));
    EXPECT_FALSE(fs::exists(install_folder())); // an update does not touch the suite folder
}

TEST_F(InstallPipelineTest, RunningAppIsQuitBeforeTheCopyAndReopenedAfter) {
    // Unique identifier and executable names keep the quit request and the process search away
    // from the apps of other tests.
    const std::string id = "com.quelbrin." + testing::unique_name("q");
    const std::string executable = testing::unique_name("Ou");
    const fs::path starts = root() / "starts";
    // Old and new copies write to the same starts file, so their lines add up: one for the launch
    // below and one for the relaunch.
    const fs::path old_copy = make_fake_bundle(install_folder(), "Outil.app",
                                               testing::recording_app(id, executable, starts));
    testing::launch(old_copy, executable);
    // The install must find a live process; started too early, it could see nothing to quit and
    // nothing to reopen.
    ASSERT_TRUE(testing::eventually([&] { return testing::is_running(executable); }));
    const fs::path bundle =
        make_fake_bundle(source(), "Outil.app", testing::recording_app(id, executable, starts));

    const Result<fs::path> installed = install(bundle, "Outil", id, executable, old_copy);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // The only start so far is the first one: the new copy is started again by the install.
    EXPECT_TRUE(testing::eventually([&] {
        // Newlines are counted rather than text, so a line still being written does not count as a
        // start.
        const std::string lines = read_text(starts);
        return std::count(lines.begin(), lines.end(), '\n') == 2;
    }));
    EXPECT_TRUE(testing::is_running(executable));
    EXPECT_TRUE(fs::exists(trash_dir(RunScope::user()) / "Outil.app"));
    testing::kill_all(executable);
}

TEST_F(InstallPipelineTest, AppThatWillNotQuitStopsTheInstallBeforeAnyChange) {
    const std::string id = "com.quelbrin." + testing::unique_name("s");
    const std::string executable = testing::unique_name("St");
    const fs::path starts = root() / "starts";
    // The last argument makes the app stay up when it is asked to quit.
    const fs::path old_copy = make_fake_bundle(
        install_folder(), "Têtu.app", testing::recording_app(id, executable, starts, true));
    testing::launch(old_copy, executable);
    // Running, and done writing its start line, before the record is taken.
    ASSERT_TRUE(testing::eventually(
        [&] { return testing::is_running(executable) && !read_text(starts).empty(); }));
    // The new bundle is made before the record, so it does not show up as a change.
    const fs::path bundle = make_fake_bundle(source(), "Têtu.app");
    const testing::DiskRecord before = testing::record_disk({root()});

    const Result<fs::path> installed = install(bundle, "Têtu", id, executable, old_copy);
    // Killed before the assertions, because a failed ASSERT leaves the test at once and the
    // stubborn app would go on running.
    testing::kill_all(executable);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "Têtu ne se ferme pas : la quitter puis recommencer.");
    // The starts file is under root() too, so an empty difference also shows that the app was not
    // started again.
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(InstallPipelineTest, CopyFailuresLeaveNothingBehind) {
    const fs::path old_copy = make_fake_bundle(install_folder(), "Outil.app");
    const fs::path bundle = make_fake_bundle(source(), "Outil.app", {.short_version = "2.0"});
    // Taken before the fake tool is written, which is why the loop deletes that script before it
    // compares.
    const testing::DiskRecord before = testing::record_disk({root()});
    struct Case {
        std::string fake_ditto; // empty: a program that does not exist
        std::string error;
    };
    // The first script creates part of the destination before failing, so there is a partial copy
    // to clear away, and its error output must end the message. The second case names a program
    // that cannot be started.
    const Case cases[] = {
        {"mkdir -p \"$2/Contents\"; echo 'plus de place sur le disque' >&2; exit 1",
         "copie impossible : plus de place sur le disque"},
        {"", "ditto : fichier introuvable"},
    };
    for (const Case& c : cases) {
        const fs::path fake = root() / "fake-ditto";
        if (!c.fake_ditto.empty()) {
            testing::write_script(fake, c.fake_ditto);
        }
        // The override is set again in each round, since the previous one points to a script that
        // has been deleted.
        set_tool_override("/usr/bin/ditto", c.fake_ditto.empty() ? root() / "missing" : fake);
        const Result<fs::path> installed =
            install(bundle, "Outil", "com.quelbrin.outil", "", old_copy);
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), c.error);
        // In the second round there is no script; fs::remove then returns false without an error.
        fs::remove(fake);
        EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
        // A fake bundle made without a version reads as 1.0, which tells the old copy from the 2.0
        // source.
        EXPECT_EQ(version_at(old_copy), "1.0");
    }
}

TEST_F(InstallPipelineTest, RefusedTrashKeepsTheOldCopy) {
    const fs::path old_copy = make_fake_bundle(install_folder(), "Outil.app");
    const fs::path bundle = make_fake_bundle(source(), "Outil.app", {.short_version = "2.0"});
    fs::remove_all(
        trash_dir(RunScope::user())); // the rename into the Trash fails, and the Finder refuses too
    // The text on the error stream must come back as the end of the install's message.
    testing::write_script(root() / "finder", "echo 'élément verrouillé' >&2; exit 1");
    set_tool_override("/usr/bin/osascript", root() / "finder");
    // Recorded after the Trash is removed and the script written. An empty difference then means
    // that the old copy is in place, no new copy remains and the Trash was not created again.
    const testing::DiskRecord before = testing::record_disk({root()});

    const Result<fs::path> installed = install(bundle, "Outil", "com.quelbrin.outil", "", old_copy);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(),
              "l'ancienne version ne part pas à la Corbeille : élément verrouillé");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(InstallPipelineTest, NamesThatWouldLeaveTheFolderAreRefused) {
    const fs::path bundle = make_fake_bundle(source(), "Outil.app");
    const testing::DiskRecord before = testing::record_disk({root()});
    // "../../évasion" would climb two levels out of the folder, while "a/b" would stay below it: a
    // slash alone is enough for a refusal.
    for (const std::string name : {"", "..", "../../évasion", "a/b"}) {
        const Result<fs::path> installed = install(bundle, name, "com.quelbrin.outil", "");
        ASSERT_FALSE(installed.ok()) << name;
        EXPECT_EQ(installed.error(), "Nom de fichier refusé : « " + name + " »");
    }
    // One record covers the four names. The install folder is not created either, so the name is
    // checked before the folder is prepared.
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(InstallPipelineTest, LauncherGoesAloneIntoApplications) {
    EXPECT_EQ(
        prepare_install_folder(std::string(launcher_bundle_id), install_folder(), RunScope::user()),
        home() / "Applications"); // no /Applications folder to write into
    // The same call is repeated once the folder exists, and the answer must change from the home
    // folder to this one.
    fs::create_directories(applications_dir());
    EXPECT_EQ(
        prepare_install_folder(std::string(launcher_bundle_id), install_folder(), RunScope::user()),
        applications_dir());
    // The suite folder passed in is ignored for the launcher and must not be created as a side
    // effect.
    EXPECT_FALSE(fs::exists(install_folder()));
    // The first call returned this path without creating it.
    EXPECT_FALSE(fs::exists(home() / "Applications"));
}

TEST_F(InstallPipelineTest, TheFolderIsDecidedWithoutTouchingTheDisk) {
    const std::string launcher(launcher_bundle_id);
    const fs::path setting = root() / "Partagé/Morvane Tools";
    struct Case {
        std::string bundle_id;
        InstallFolderAccess access;
        fs::path folder;
    };
    // The launcher ignores the setting even when it is usable. Another app takes the setting if
    // usable, else the personal suite folder, even when applications_writable is true. Fields left
    // out count as false.
    const Case cases[] = {
        {launcher, {.applications_writable = true}, applications_dir()},
        {launcher,
         {.applications_writable = false, .setting_usable = true},
         home_applications_dir()},
        {"com.quelbrin.outil", {.applications_writable = true, .setting_usable = true}, setting},
        {"com.quelbrin.outil", {.applications_writable = true}, personal_suite_dir()},
    };
    const testing::DiskRecord before = testing::record_disk({root()});
    // The access facts are passed in, so the choice can be tested for folders that do not exist.
    for (const Case& c : cases) {
        EXPECT_EQ(install_folder_for(c.bundle_id, setting, c.access, RunScope::user()), c.folder)
            << c.bundle_id;
    }
    // The look at the folders writes nothing either: a setting that does not exist yet can be
    // made where its nearest existing parent can be written; a file in its way cannot.
    EXPECT_TRUE(look_at_install_folders(setting).setting_usable);
    // Now the parent exists and a plain file holds the setting's own path, so no folder can be
    // made there.
    fs::create_directories(root() / "Partagé");
    testing::write_text(setting, "pas un dossier");
    EXPECT_FALSE(look_at_install_folders(setting).setting_usable);
    // The file goes first because fs::remove takes only an empty folder; both must go for the last
    // record to match the first.
    fs::remove(setting);
    fs::remove(root() / "Partagé");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(InstallPipelineTest, SuiteFolderIconIsSetOnceAndOnlyOnSuiteFolders) {
    const fs::path suite = root() / "Morvane Tools";
    const fs::path other = root() / "Outils";
    fs::create_directories(suite);
    fs::create_directories(other);
    // Four calls, one effect: the second finds the icon in place, the third folder has another
    // name and the fourth does not exist. A single log line shows that the other three stayed
    // silent.
    set_suite_folder_icon(suite);
    set_suite_folder_icon(suite);
    set_suite_folder_icon(other);
    set_suite_folder_icon(root() / "absent/Morvane Tools");
    EXPECT_TRUE(fs::exists(suite / "Icon\r"));
    EXPECT_FALSE(fs::exists(other / "Icon\r"));
    const std::string log = read_text(log_file_path(RunScope::user()));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_NE(log.find("icône Morvane sur " + suite.native() + " : posée"), std::string::npos);
}

TEST_F(InstallPipelineTest, WriteProbeLeavesNoFile) {
    EXPECT_TRUE(folder_is_writable(root()));
    EXPECT_FALSE(folder_is_writable(root() / "absent"));
    // The name is rebuilt here from the process id and must stay in step with the one the probe
    // uses, or this check proves nothing.
    EXPECT_FALSE(fs::exists(root() / (".morvane_essai_" + std::to_string(::getpid()))));
}

// Runs in a copy of this test program placed inside an installed launcher bundle, so that the
// running executable is the copy being replaced. Started by the test below only.
TEST(SelfUpdateChild, DISABLED_ReplaceRunningLauncher) {
    // The parent test must set the three variables, since getenv returns null for a missing one
    // and a path cannot be built from null. The system root comes first because
    // default_install_dir is asked for afterwards.
    set_system_root(std::getenv("MORVANE_TEST_SYSTEM"));
    const fs::path destination = std::getenv("MORVANE_TEST_DESTINATION");
    install_bundle(std::getenv("MORVANE_TEST_SOURCE"), "Morvane Launcher",
                   std::string(launcher_bundle_id), "morvane_tests", destination,
                   default_install_dir());
    // A successful self-update ends the process inside install_bundle. Coming back, even with an
    // error, fails the child, and the parent sees that in its exit status.
    FAIL() << "the launcher should have relaunched and exited";
}

TEST_F(InstallPipelineTest, LauncherReplacingItsRunningCopyRelaunchesTheNewOne) {
    const fs::path installed = home() / "Applications/Morvane Launcher.app";
    // The declared executable has the name of the test program copied in below, so the process
    // that runs is the bundle's own.
    FakeBundle old_launcher{.bundle_id = std::string(launcher_bundle_id),
                            .short_version = "1.4.0",
                            .executable = "morvane_tests"};
    make_fake_bundle(installed.parent_path(), "Morvane Launcher.app", old_launcher);
    const fs::path running_copy = installed / "Contents/MacOS/morvane_tests";
    // The link leads to the program now running. Overwriting is required because make_fake_bundle
    // has already put a file at that place.
    fs::copy_file(fs::read_symlink("/proc/self/exe"), running_copy,
                  fs::copy_options::overwrite_existing);
    const fs::path starts = root() / "starts";
    // The new version has the launcher's identifier but another executable name, so its process
    // can be told from the test program and killed by name.
    const fs::path bundle = make_fake_bundle(
        source(), "Morvane Launcher.app",
        testing::recording_app(std::string(launcher_bundle_id), "relance", starts));

    ::setenv("MORVANE_TEST_SYSTEM", system().c_str(), 1);
    ::setenv("MORVANE_TEST_DESTINATION", installed.c_str(), 1);
    ::setenv("MORVANE_TEST_SOURCE", bundle.c_str(), 1);
    // Waits for the child's exit only: the relaunch it leaves behind shares its output streams.
    const auto launched = fs::file_time_type::clock::now();
    // Both flags are needed: the first lets a DISABLED_ test run, the second limits the child to
    // it. Without the filter the child would reach this very test and start itself again.
    const Result<bool> child =
        run_tool_status({running_copy.native(),
                         {"--gtest_also_run_disabled_tests", "--gtest_filter=SelfUpdateChild.*"}});
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_TRUE(*child);
    // Here 1.0 replaces 1.4.0: the install does not require a higher version.
    EXPECT_EQ(version_at(installed), "1.0");
    EXPECT_EQ(version_at(trash_dir(RunScope::user()) / "Morvane Launcher.app"), "1.4.0");
    EXPECT_TRUE(
        testing::eventually([&] { return testing::started_from(starts, installed, "relance"); }));
    // The relaunch waits a second, so that the old process is gone when the new one starts.
    EXPECT_GE(fs::last_write_time(starts) - launched, std::chrono::seconds(1));
    EXPECT_NE(read_text(log_file_path(RunScope::user()))
                  .find("Launcher mis à jour : relance de la nouvelle version"),
              std::string::npos);
    // The relaunched app outlives the child that started it, so it has to be ended here.
    testing::kill_all("relance");
}

} // namespace
} // namespace morvane
