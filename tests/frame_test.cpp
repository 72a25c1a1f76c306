/*
 * Tests whole frames of the window: the timers that rescan and refresh, the collection of finished
 * tasks, and what buttons and keys do to the app's state. Bundles are made in a source folder and
 * an install folder, a frame is run at a chosen time, and the test then reads the app or looks for
 * widgets by label. Time is passed in with each frame, so periods are tested without waiting for
 * them. Work done by background tasks is polled for, and its results show after a later frame has
 * collected them.
 */
#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "app/window/frame_loop.h"
#include "base/system_folders.h"
#include "catalogue/sources.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "ui/headless.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::make_fake_bundle;

class FrameTest : public testing::IsolatedTest {
  protected:
    // Both timers are set to the start time, so a frame given that same time finds nothing due.
    // Tests that pass it see the effects of their own actions and not of a periodic scan.
    FrameTest() {
        app.install_dir = default_install_dir();
        app.source_dir = source();
        app.last_refresh = app.last_installed_scan = start;
    }

    fs::path source() const { return home() / "Dev/Morvane/Morvane Tools"; }

    // Frames until no task of the app runs; the last frame collects what they left.
    void finish_tasks() {
        // A failed ASSERT in a helper returns from the helper only: the calling test goes on with
        // its next line.
        ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
        window.frame(app, {start});
    }

    App app;
    ui::HeadlessWindow window;
    const Clock::time_point start = Clock::now();
};

TEST_F(FrameTest, TimersFireStrictlyAfterTheirPeriods) {
    make_fake_bundle(source(), "Outil.app");
    make_fake_bundle(default_install_dir(), "Outil.app");
    window.frame(app, {start + 3s});
    EXPECT_TRUE(app.installed.empty()) << "exactly 3 s: no scan yet";
    EXPECT_TRUE(app.apps.empty());
    // The scan runs away from the UI thread: a frame after it ends takes what it found.
    window.frame(app, {start + 3s + 1ms});
    // The time is recorded by the frame that starts the scan, before any result is in.
    EXPECT_EQ(app.last_installed_scan, start + 3s + 1ms);
    // The polling frames repeat the same time, so no further period runs out while the test waits
    // for the first scan.
    EXPECT_TRUE(testing::eventually([&] {
        window.frame(app, {start + 3s + 1ms});
        return app.installed.size() == 1u;
    }));
    EXPECT_TRUE(app.apps.empty());

    // The source list's own period is still counted from the start, since the scan of installed
    // apps did not touch it.
    window.frame(app, {start + 10s});
    EXPECT_TRUE(app.apps.empty()) << "exactly 10 s: no refresh yet";
    window.frame(app, {start + 10s + 1ms});
    EXPECT_EQ(app.apps.size(), 1u);
    EXPECT_EQ(app.last_refresh, start + 10s + 1ms);
    // Only 1 ms after the previous frame the scan's timer cannot be due by itself, so this time
    // comes from the refresh, which restarts both periods.
    EXPECT_EQ(app.last_installed_scan, start + 10s + 1ms);
}

TEST_F(FrameTest, OnlineListIsRefreshedAsSoonAsAFetchChangesItsSize) {
    app.online = true;
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.online = OnlineFiles{};
    // Stands in for a fetch by writing its outcome into the shared catalogue: `count` copies of
    // the entry and whether the fetch is still running.
    auto publish = [&](std::size_t count, bool in_progress) {
        app.online_catalogue.with([&](OnlineCatalogue& catalogue) {
            catalogue.entries.assign(count, entry);
            catalogue.in_progress = in_progress;
            catalogue.last_attempt = Clock::now(); // no new fetch is due
        });
    };
    publish(2, true);
    window.frame(app, {start + 1s});
    EXPECT_TRUE(app.apps.empty()) << "a fetch is still running";
    publish(2, false);
    window.frame(app, {start + 2s});
    // Two entries against none in the list is a change of size, so the refresh comes after 2 s and
    // does not wait for the 10 s period.
    EXPECT_EQ(app.apps.size(), 2u);
    EXPECT_EQ(app.last_refresh, start + 2s);
    // Keeps front() valid below even if the count expected above was wrong, as a failed EXPECT
    // does not end the test.
    app.apps.resize(2);
    publish(2, false);
    // A refresh would rebuild the list from the catalogue, where the name is "Outil", so the
    // marker survives only if none took place.
    app.apps.front().name = "marqueur";
    window.frame(app, {start + 3s});
    EXPECT_EQ(app.apps.front().name, "marqueur") << "same size: no early refresh";
}

TEST_F(FrameTest, FinishedTasksReachTheStatusLineAndFailuresStay) {
    // The four tasks cover the three outcomes: two successes that compete for the one status line,
    // a failure that must stay in the map, and a task still running.
    app.tasks.with([](TaskMap& tasks) {
        tasks["com.quelbrin.a"] = TaskMessage::done("A 1.0 installée (/x)");
        tasks["com.quelbrin.b"] = TaskMessage::done("B 2.0 installée (/x)");
        tasks["com.quelbrin.c"] = TaskMessage::failed("copie impossible : disque plein");
        tasks["com.quelbrin.d"] = TaskMessage::running(label_installing);
    });
    make_fake_bundle(default_install_dir(), "Outil.app");
    // The returned duration is how long the loop may wait before the next frame: shorter while a
    // task runs, so that its end shows soon, and 1000 ms once none does.
    EXPECT_EQ(window.frame(app, {start}), 200ms) << "a task still runs";
    ASSERT_TRUE(app.status.has_value());
    EXPECT_TRUE(app.status->ok);
    // Either success may be the one shown; the test does not fix the order in which tasks are
    // collected.
    EXPECT_TRUE(app.status->text == "A 1.0 installée (/x)" ||
                app.status->text == "B 2.0 installée (/x)");
    EXPECT_EQ(app.installed.size(), 1u) << "a finished task rescans at once";
    app.tasks.with([](TaskMap& tasks) {
        // The two successes have been taken out; the failure and the running task remain. Erasing
        // the latter leaves no task at work for the next frame.
        EXPECT_EQ(tasks.size(), 2u);
        EXPECT_EQ(tasks.count("com.quelbrin.c"), 1u);
        tasks.erase("com.quelbrin.d");
    });
    EXPECT_EQ(window.frame(app, {start}), 1000ms);
    EXPECT_NE(app.status->text, "copie impossible : disque plein");
}

TEST_F(FrameTest, FilterRowsAndRefreshButtonActOnClick) {
    make_fake_bundle(source(), "Outil.app");
    // The list is filled directly because a frame at the start time would not refresh it. The
    // frame that follows lays out the rows that the click looks for.
    refresh_entries(app, start);
    window.frame(app, {start});
    ASSERT_TRUE(window.click(app, "Installées", {start}));
    EXPECT_EQ(app.filter, ListFilter{ListFilter::Kind::Installed});
    EXPECT_FALSE(window.find("Montage").has_value()) << "no app in that category: no row";

    fs::create_directories(system() / "Volumes/NEXIS/Morvane Tools");
    // Puts an icon in both maps so that the refresh has something to forget: the path found for
    // the app and the texture made from it.
    app.icon_paths.with([](IconMap& icons) { icons["com.quelbrin.outil"] = "/x.png"; });
    app.icon_textures["com.quelbrin.outil"] = IconTexture{1, 2, 2};
    ASSERT_TRUE(window.click(app, "Actualiser", {start}));
    EXPECT_EQ(app.sources,
              (std::vector<fs::path>{source(), system() / "Volumes/NEXIS/Morvane Tools"}));
    EXPECT_TRUE(app.icon_textures.empty());
    EXPECT_TRUE(app.icon_paths.with([](const IconMap& icons) { return icons.empty(); }));
}

TEST_F(FrameTest, UpdateAllStartsOneInstallPerUpdatableApp) {
    fs::create_directories(trash_dir(RunScope::user()));
    for (const std::string name : {"Un", "Deux", "Trois"}) {
        // The two bundles share an identifier and differ in version alone, 1.0 installed and 2.0
        // in the source, which is what makes an app updatable.
        const testing::FakeBundle old{.bundle_id = "com.quelbrin." + name, .short_version = "1.0"};
        testing::FakeBundle fresh = old;
        fresh.short_version = "2.0";
        make_fake_bundle(default_install_dir(), name + ".app", old);
        make_fake_bundle(source(), name + ".app", fresh);
    }
    // This app is in the source but not installed. It must not raise the button's count to 4 nor
    // get a task, as updating everything installs nothing new.
    make_fake_bundle(source(), "Neuf.app", {.bundle_id = "com.quelbrin.neuf"});
    refresh_entries(app, start);
    window.frame(app, {start});
    ASSERT_FALSE(window.find("Tout mettre à jour (2)").has_value());
    ASSERT_TRUE(window.click(app, "Tout mettre à jour (3)", {start}));
    EXPECT_EQ(app.tasks.with([](const TaskMap& tasks) { return tasks.size(); }), 3u);
    EXPECT_FALSE(task_of(app.tasks, "com.quelbrin.neuf").has_value());
    finish_tasks();
    EXPECT_TRUE(updatable_entries(app.apps, app.installed).empty());
    window.frame(app, {start});
    EXPECT_FALSE(window.find("Tout mettre à jour (3)").has_value());
}

TEST_F(FrameTest, OptionKeyShowsTheSettingsRowWhileHeld) {
    make_fake_bundle(source(), "Outil.app");
    refresh_entries(app, start);
    window.frame(app, {start});
    EXPECT_FALSE(window.find("Source").has_value());
    window.hold_option(true);
    window.frame(app, {start});
    EXPECT_TRUE(window.find("Source").has_value());
    window.hold_option(false);
    window.frame(app, {start});
    EXPECT_FALSE(window.find("Source").has_value());
    // The flag alone shows the row, with the key released.
    app.dev_folder_present = true;
    window.frame(app, {start});
    EXPECT_TRUE(window.find("Source").has_value());
}

TEST_F(FrameTest, CentralPanelShowsTheMessageOrTheList) {
    window.frame(app, {start});
    EXPECT_TRUE(window.find("Aucune app dans la source.").has_value());
    make_fake_bundle(source(), "Outil.app");
    refresh_entries(app, start);
    window.frame(app, {start});
    EXPECT_FALSE(window.find("Aucune app dans la source.").has_value());
    // ImGui shows the part of a label before "##" and uses the whole for the widget's identity, so
    // the bundle identifier tells the install buttons of different apps apart.
    EXPECT_TRUE(window.find("Installer##com.quelbrin.outil").has_value());
}

} // namespace
} // namespace morvane
