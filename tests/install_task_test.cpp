/*
 * Starts install and tidy tasks through the window's own start functions and checks the message
 * left in app.tasks under the bundle identifier. entry_for builds the entry a task needs from a
 * bundle on disk; the start call returns while the work goes on, and outcome polls until the
 * message is no longer a running one. Tools must be replaced or held back before the start call,
 * and the disk is inspected after outcome has returned. The tidy tests follow the app itself:
 * renamed on one volume, copied then trashed across two, left alone when the target is taken.
 */
#include "app/paths.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "install/install_pipeline.h"
#include "install/install_task.h"
#include "install/tidy_task.h"
#include "install/tool_runner.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <sys/xattr.h>

namespace morvane {
namespace {

using testing::make_fake_bundle;
using testing::tree_of;

// Install and tidy tasks as the window starts them, waited for the way the frame loop sees them.
class AppTaskTest : public testing::IsolatedTest {
  protected:
    // The install folder is set but not created. The expected messages quote
    // default_install_dir(), so the app has to use the same path.
    AppTaskTest() {
        fs::create_directories(trash_dir(RunScope::user()));
        app.install_dir = default_install_dir();
    }

    // The bundle must exist and be readable, because its info is used without a check; call this
    // before the app is moved.
    AppEntry entry_for(const fs::path& bundle) {
        const auto info = read_bundle_info(bundle);
        AppEntry entry;
        entry.name = info->name;
        entry.bundle_id = info->bundle_id;
        entry.version = info->version;
        entry.executable = info->executable;
        entry.app_path = bundle;
        return entry;
    }

    // Waits for the app's task to end; returns its last message.
    TaskMessage outcome(const std::string& id) {
        // Filled by the polling lambda, so the last value seen survives the wait. An identifier
        // without a task counts as unfinished, and the fallback text is returned only in that
        // case; a task still running at the timeout gives its running message.
        std::optional<TaskMessage> message;
        EXPECT_TRUE(testing::eventually([&] {
            message = task_of(app.tasks, id);
            return message && !message->is_running();
        }));
        return message.value_or(TaskMessage::failed("(jamais fini)"));
    }

    App app;
};

TEST(InstallStartLabel, DownloadsFirstThenUpdatesWhatIsInstalled) {
    struct Case {
        bool online, installed;
        std::string_view label;
    };
    // The four combinations are covered: online wins over installed, and installed matters only
    // for a local bundle.
    for (const Case& c :
         {Case{true, false, label_downloading}, Case{true, true, label_downloading},
          Case{false, true, label_updating}, Case{false, false, label_installing}}) {
        EXPECT_EQ(install_start_label(c.online, c.installed), c.label)
            << c.online << " " << c.installed;
    }
}

TEST_F(AppTaskTest, InstallThenUpdateReportLabelsAndSuccessTexts) {
    // Copies wait for the gate, so that each task is seen running under its label.
    const fs::path gate = root() / "gate";
    testing::hold_tool_until("/usr/bin/ditto", gate, root());
    const fs::path v1 = make_fake_bundle(root() / "v1", "Outil.app", {.short_version = "1.0"});
    start_install(app, entry_for(v1));
    // Read straight after the start, so the running message must be in place before start_install
    // returns; the closed gate keeps the task from ending first.
    EXPECT_EQ(task_of(app.tasks, "com.quelbrin.outil"), TaskMessage::running(label_installing));
    testing::write_text(gate, "");
    EXPECT_EQ(outcome("com.quelbrin.outil"),
              TaskMessage::done("Outil 1.0 installée (" + default_install_dir().native() + ")"));

    // The gate is closed again, otherwise the second copy could finish before its label is read.
    fs::remove(gate);
    // The update label depends on this list: without a new scan the app would not be known as
    // installed and the label would be label_installing.
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    const fs::path v2 = make_fake_bundle(root() / "v2", "Outil.app", {.short_version = "2.0"});
    start_install(app, entry_for(v2));
    EXPECT_EQ(task_of(app.tasks, "com.quelbrin.outil"), TaskMessage::running(label_updating));
    testing::write_text(gate, "");
    EXPECT_EQ(outcome("com.quelbrin.outil"),
              TaskMessage::done("Outil 2.0 installée (" + default_install_dir().native() + ")"));
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
}

TEST_F(AppTaskTest, FailedInstallLeavesItsTextAndCanBeStartedAgain) {
    const fs::path bundle = make_fake_bundle(root() / "source", "Outil.app");
    testing::write_script(root() / "ditto", "echo 'Entrée/sortie impossible' >&2; exit 1");
    set_tool_override("/usr/bin/ditto", root() / "ditto");
    start_install(app, entry_for(bundle));
    EXPECT_EQ(outcome("com.quelbrin.outil"),
              TaskMessage::failed("copie impossible : Entrée/sortie impossible"));
    // The first task has ended by now, so changing the tools cannot affect it.
    clear_tool_overrides();
    // Starting again replaces the failed message with a running one, so outcome waits for the new
    // result instead of reading the old failure.
    start_install(app, entry_for(bundle));
    EXPECT_EQ(outcome("com.quelbrin.outil").kind, TaskMessage::Kind::Done);
}

TEST_F(AppTaskTest, TidyRenamesOnTheSameVolumeKeepingAttributes) {
    const fs::path stray = make_fake_bundle(applications_dir(), "Outil.app");
    const bool quarantined = ::setxattr((stray / "Contents/Info.plist").c_str(),
                                        "user.com.apple.quarantine", "0081", 4, 0) == 0;
    start_tidy(app, entry_for(stray), stray);
    EXPECT_EQ(outcome("com.quelbrin.outil"),
              TaskMessage::done("Outil rangée dans " + default_install_dir().native()));
    const fs::path target = default_install_dir() / "Outil.app";
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_TRUE(fs::exists(target / "Contents/MacOS/Outil"));
    // Unlike an install, a tidy by rename moves the same files, so the mark must still be there.
    // Checked only if the file system accepted it.
    if (quarantined) {
        EXPECT_GT(::getxattr((target / "Contents/Info.plist").c_str(), "user.com.apple.quarantine",
                             nullptr, 0),
                  0);
    }
    EXPECT_NE(testing::read_text(log_file_path(RunScope::user()))
                  .find("] rangé : " + stray.native() + " → " + target.native() + "\n"),
              std::string::npos);

    // Once in place, a second tidy changes nothing and says where the app is.
    const testing::DiskRecord before = testing::record_disk({root()});
    // The log is under root() as well, so the empty difference below also means that the second
    // tidy logs nothing.
    start_tidy(app, entry_for(target), target);
    EXPECT_EQ(outcome("com.quelbrin.outil"),
              TaskMessage::done("Outil rangée dans " + default_install_dir().native()));
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(AppTaskTest, TidyAcrossVolumesCopiesThenTrashes) {
    // mkdtemp writes the final name over the X's, so this must be a writable array. /dev/shm is a
    // memory file system on Linux, and a rename cannot cross from it to a disk.
    char pattern[] = "/dev/shm/morvane-test-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern)) {
        GTEST_SKIP() << "no second file system";
    }
    const fs::path other_volume = pattern;
    const fs::path stray = make_fake_bundle(other_volume, "Outil.app");
    start_tidy(app, entry_for(stray), stray);
    const TaskMessage message = outcome("com.quelbrin.outil");
    // Looked at before the cleanup, which would make the stray copy vanish in every case. The
    // folder is outside root(), so the test removes it itself.
    const bool left = fs::exists(stray);
    fs::remove_all(other_volume);
    EXPECT_EQ(message, TaskMessage::done("Outil rangée dans " + default_install_dir().native()));
    EXPECT_FALSE(left);
    EXPECT_TRUE(fs::exists(default_install_dir() / "Outil.app/Contents/MacOS/Outil"));
    // The executable is now in both places: the copy in the suite folder and the original in the
    // Trash.
    EXPECT_TRUE(fs::exists(trash_dir(RunScope::user()) / "Outil.app/Contents/MacOS/Outil"));
}

TEST_F(AppTaskTest, TidyOntoAnExistingTargetFailsBeforeQuittingTheApp) {
    const std::string executable = testing::unique_name("Ti");
    const std::string id = "com.quelbrin." + executable; // the quit reaches a whole identifier
    const fs::path starts = root() / "starts";
    const fs::path stray = make_fake_bundle(applications_dir(), "Outil.app",
                                            testing::recording_app(id, executable, starts));
    // This second bundle takes the name the tidy needs, which is what makes it fail.
    make_fake_bundle(default_install_dir(), "Outil.app");
    testing::launch(stray, executable);
    // The shell makes the file before it writes the line: wait for the line itself.
    ASSERT_TRUE(
        testing::eventually([&] { return testing::started_from(starts, stray, executable); }));
    prepare_install_folder(id, app.install_dir, RunScope::user()); // its side effects are allowed
    testing::DiskRecord before = testing::record_disk({root()});

    start_tidy(app, entry_for(stray), stray);
    const TaskMessage message = outcome(id);
    // Read before the kill, since afterwards the answer would say nothing about the tidy.
    const bool still_running = testing::is_running(executable);
    testing::kill_all(executable);
    EXPECT_EQ(message,
              TaskMessage::failed((default_install_dir() / "Outil.app").native() + " existe déjà"));
    EXPECT_TRUE(still_running);
    // Nothing changed but the log, which records the failure.
    testing::DiskRecord after = testing::record_disk({root()});
    // The count of 1 proves that the log exists after the failure. The earlier record may have no
    // such entry, and erasing a missing key does nothing.
    EXPECT_EQ(after.entries.erase(log_file_path(RunScope::user()).native()), 1u);
    before.entries.erase(log_file_path(RunScope::user()).native());
    EXPECT_EQ(testing::disk_changes(before, after), "");
}

TEST_F(AppTaskTest, TidyQuitsARunningAppAndReopensItFromItsNewPlace) {
    const std::string id = "com.quelbrin." + testing::unique_name("t");
    const std::string executable = testing::unique_name("Ti");
    const fs::path starts = root() / "starts";
    const fs::path stray = make_fake_bundle(applications_dir(), "Outil.app",
                                            testing::recording_app(id, executable, starts));
    testing::launch(stray, executable);
    ASSERT_TRUE(testing::eventually([&] { return testing::is_running(executable); }));

    start_tidy(app, entry_for(stray), stray);
    EXPECT_EQ(outcome(id).kind, TaskMessage::Kind::Done);
    const fs::path target = default_install_dir() / "Outil.app";
    // The check asks for a start from the target path, so the first launch from the old place
    // cannot satisfy it.
    EXPECT_TRUE(
        testing::eventually([&] { return testing::started_from(starts, target, executable); }));
    testing::kill_all(executable);
}

TEST_F(AppTaskTest, OnlineEntryIsNeverAskedToQuit) {
    // An entry of the server's catalogue has no executable name: nothing to look for or reopen.
    const fs::path stray = make_fake_bundle(applications_dir(), "Outil.app");
    AppEntry entry = entry_for(stray);
    // The identifier stays filled in, so the test shows that an empty executable name alone is
    // enough to skip the quit.
    entry.executable.clear();
    // The script leaves a file if osascript is run at all. The move stays on one volume, so the
    // Trash gives no other reason to call it.
    testing::write_script(root() / "osascript",
                          "echo asked >> '" + (root() / "asked").native() + "'");
    set_tool_override("/usr/bin/osascript", root() / "osascript");
    start_tidy(app, entry, stray);
    EXPECT_EQ(outcome("com.quelbrin.outil").kind, TaskMessage::Kind::Done);
    EXPECT_FALSE(fs::exists(root() / "asked"));
}

} // namespace
} // namespace morvane
