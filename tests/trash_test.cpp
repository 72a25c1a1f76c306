/*
 * Drives removal to the Trash on real folders below an isolated root, from the bare move up to the
 * window's confirmed uninstall and the emptying of the superuser's Trash. The state of the disk
 * picks the route: with a Trash folder on the same volume the bundle is renamed into it, otherwise
 * the move goes to osascript, which some tests replace with a script through set_tool_override.
 * Whatever error move_to_trash returns ends up in the status line that confirm_uninstall writes.
 */
#include "app/paths.h"
#include "app/window/install_actions.h"
#include "catalogue/installed.h"
#include "install/tool_runner.h"
#include "install/trash.h"
#include "install/uninstall.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <cstdlib>
#include <ctime>

namespace morvane {
namespace {

using testing::make_fake_bundle;
using testing::tree_of;

class TrashTest : public testing::IsolatedTest {
  protected:
    fs::path apps() const { return system() / "Applications"; }
};

TEST_F(TrashTest, TakenNamesGetTheFirstFreeCounter) {
    // Empty folders are enough to take a name; with these two present the counter, which starts at
    // 2, stops at 3.
    fs::create_directories(trash_dir(RunScope::user()) / "Outil.app");
    fs::create_directories(trash_dir(RunScope::user()) / "Outil 2.app");
    const fs::path bundle = make_fake_bundle(apps(), "Outil.app");
    ASSERT_TRUE(move_to_trash(bundle, RunScope::user()).ok());
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(fs::exists(trash_dir(RunScope::user()) / "Outil 3.app/Contents/Info.plist"));

    EXPECT_EQ(free_trash_place(trash_dir(RunScope::user()), "Notes"),
              trash_dir(RunScope::user()) / "Notes");
    // An empty file takes the name too, and the numbered name ends in ".app" although "Notes" has
    // no extension.
    testing::write_text(trash_dir(RunScope::user()) / "Notes", "");
    EXPECT_EQ(free_trash_place(trash_dir(RunScope::user()), "Notes"),
              trash_dir(RunScope::user()) / "Notes 2.app");
}

TEST_F(TrashTest, AnotherVolumeGoesThroughTheFinder) {
    if (!fs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no second file system";
    }
    // The Trash exists here, so a rename fails only because it cannot cross file systems.
    fs::create_directories(trash_dir(RunScope::user()));
    char pattern[] = "/dev/shm/morvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path other_volume = pattern;
    const fs::path bundle = make_fake_bundle(other_volume, "Outil.app");
    const Status trashed = move_to_trash(bundle, RunScope::user());
    // Read before the clean-up, which removes the bundle in either case. The clean-up precedes the
    // ASSERT because a failed ASSERT leaves the test at once and would strand the folder.
    const bool gone = !fs::exists(bundle);
    fs::remove_all(other_volume);
    ASSERT_TRUE(trashed.ok()) << trashed.error();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(fs::exists(trash_dir(RunScope::user()) / "Outil.app/Contents/MacOS/Outil"));
}

TEST_F(TrashTest, FinderRefusalComesBackAsItsText) {
    // No Trash folder to rename into, and a Finder that refuses.
    testing::write_script(root() / "finder",
                          "echo 'Autorisation refusée par le Finder.' >&2; exit 1");
    set_tool_override("/usr/bin/osascript", root() / "finder");
    const fs::path bundle = make_fake_bundle(apps(), "Outil.app");
    // Recorded once the script and bundle exist, so a difference can only come from the refused
    // move.
    const testing::DiskRecord before = testing::record_disk({root()});
    const Status trashed = move_to_trash(bundle, RunScope::user());
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), "Autorisation refusée par le Finder.");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");

    // A tool that cannot be found prints nothing to pass on, so the error is a fixed text.
    set_tool_override("/usr/bin/osascript", root() / "no-such-finder");
    EXPECT_EQ(move_to_trash(bundle, RunScope::user()).error(), "fichier introuvable");
}

TEST_F(TrashTest, ConfirmedUninstallReportsAndRescans) {
    App app;
    app.install_dir = system() / "Applications/Morvane Tools";
    const fs::path bundle = make_fake_bundle(app.install_dir, "Outil.app");
    fs::create_directories(trash_dir(RunScope::user()));
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    app.pending_uninstall = "com.quelbrin.outil";
    ASSERT_EQ(app.installed.count("com.quelbrin.outil"), 1u);

    confirm_uninstall(app, bundle, "Outil");
    ASSERT_TRUE(app.status.has_value());
    EXPECT_TRUE(app.status->ok);
    EXPECT_EQ(app.status->text, "Outil est dans la Corbeille.");
    EXPECT_FALSE(app.pending_uninstall.has_value());
    EXPECT_EQ(app.installed.count("com.quelbrin.outil"), 0u);

    // A failure names the app and leaves it installed.
    const fs::path other =
        make_fake_bundle(app.install_dir, "Autre.app", {.bundle_id = "com.quelbrin.autre"});
    fs::remove_all(trash_dir(RunScope::user()));
    testing::write_script(root() / "finder", "echo 'Le Finder refuse.' >&2; exit 1");
    set_tool_override("/usr/bin/osascript", root() / "finder");
    app.pending_uninstall = "com.quelbrin.autre";
    confirm_uninstall(app, other, "Autre");
    EXPECT_FALSE(app.status->ok);
    EXPECT_EQ(app.status->text, "Autre : Le Finder refuse.");
    EXPECT_FALSE(app.pending_uninstall.has_value());
    // Autre.app was made after the first uninstall's scan, so its presence here shows that a
    // failed uninstall scans again too.
    EXPECT_EQ(app.installed.count("com.quelbrin.autre"), 1u);
}

// The superuser's Trash keeps what it was given for a week, counted from when it was given.
TEST_F(TrashTest, TheSystemsTrashKeepsAWeek) {
    const fs::path bundle = make_fake_bundle(apps(), "Outil.app");
    ASSERT_TRUE(move_to_trash(bundle, RunScope::system()).ok());
    const std::vector<std::string> given = tree_of(trash_dir(RunScope::system()));
    // One dated folder, one bundle, and the bundle's Contents, Info.plist, MacOS and program.
    ASSERT_EQ(given.size(), 1u + 1u + 4u) << "a dated folder holding the bundle";
    const std::int64_t now = std::time(nullptr);
    // The age is read from the seconds in the folder's name: this file is brand new, yet its
    // folder counts as eight days old.
    testing::write_text(trash_dir(RunScope::system()) /
                            (std::to_string(now - 8 * 24 * 3600) + "-1/Vieux.app/x"),
                        "");
    testing::write_text(trash_dir(RunScope::system()) / "pas-une-date/garde", "");
    empty_system_trash(now);
    EXPECT_EQ(tree_of(trash_dir(RunScope::system())).size(), given.size() + 2)
        << "only the week-old folder went";
    // Moving the clock argument forward ages the first bundle past the week; a folder whose name
    // holds no date stays whatever the time.
    empty_system_trash(now + 8 * 24 * 3600);
    EXPECT_EQ(tree_of(trash_dir(RunScope::system())),
              (std::vector<std::string>{"pas-une-date", "pas-une-date/garde"}));
}

} // namespace
} // namespace morvane
