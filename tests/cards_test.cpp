/*
 * Exercises the app cards by drawing frames, clicking widgets by label and checking the app state,
 * the disk and what the next frame shows. A test adds bundles, calls refresh_entries to turn them
 * into cards, then mixes click and frame: a click changes the state, and the frame after it draws
 * the result. Card buttons are named "label##bundle id", which keeps the same button on two cards
 * apart. Installs and scans end in their own time, so the tests poll for them with eventually.
 */
#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "base/system_folders.h"
#include "catalogue/sources.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/window_fixture.h"
#include "ui/cards.h"
#include "ui/headless.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeBundle;
using testing::make_fake_bundle;

class CardsTest : public testing::WindowFixture {};

TEST_F(CardsTest, InstallOnTwoCardsRunsTwoTasksOnce) {
    add_app("alpha", "1.0");
    add_app("beta", "1.0");
    refresh_entries(app, now);
    // Copies wait on this file until it is written below. Both installs are thus still under way
    // when the frame is drawn and the tasks are counted, however fast the disk is.
    const fs::path gate = gate_copies();
    ASSERT_TRUE(click("Installer##com.quelbrin.alpha"));
    ASSERT_TRUE(click("Installer##com.quelbrin.beta"));
    EXPECT_FALSE(click("Installer##com.quelbrin.alpha")) << "no button while the task runs";
    frame();
    EXPECT_EQ(count("Installation…"), 2u);
    // The map is read through with because the tasks are shared with the work under way. Two
    // entries also show that the refused third click started nothing.
    EXPECT_EQ(app.tasks.with([](const TaskMap& tasks) { return tasks.size(); }), 2u);

    testing::write_text(gate, "");
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    frame();
    EXPECT_EQ(app.installed.size(), 2u);
    EXPECT_TRUE(click("…##com.quelbrin.alpha"));
}

TEST_F(CardsTest, MenuOffersReinstallOnlyWithoutAnUpdate) {
    // The second version is the installed one and the third argument of add_app; without it, as in
    // the test above, the app is offered but not installed. Here 1.0 over 1.0 is up to date, and
    // 2.0 over 1.0 is an update.
    add_app("courant", "1.0", "1.0");
    add_app("ancien", "2.0", "1.0");
    refresh_entries(app, now);
    ASSERT_TRUE(click("…##com.quelbrin.courant"));
    frame();
    EXPECT_TRUE(window.find("Réinstaller##com.quelbrin.courant").has_value());
    EXPECT_TRUE(window.find("Désinstaller…##com.quelbrin.courant").has_value());
    EXPECT_FALSE(window.find("Ranger dans Morvane Tools##com.quelbrin.courant").has_value());

    ASSERT_TRUE(click("Toutes les apps")); // a click outside closes the open menu
    ASSERT_TRUE(click("…##com.quelbrin.ancien"));
    frame();
    EXPECT_TRUE(window.find("Mettre à jour##com.quelbrin.ancien").has_value());
    EXPECT_FALSE(window.find("Réinstaller##com.quelbrin.ancien").has_value());
    EXPECT_TRUE(window.find("Montrer dans le Finder##com.quelbrin.ancien").has_value());
}

TEST_F(CardsTest, UninstallAsksFirstThenTrashes) {
    add_app("outil", "1.0", "1.0");
    refresh_entries(app, now);
    ASSERT_TRUE(click("…##com.quelbrin.outil"));
    ASSERT_TRUE(click("Désinstaller…##com.quelbrin.outil"));
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.outil");
    frame();
    const std::string question =
        "Mettre « outil » (" + (app.install_dir / "outil.app").native() + ") à la Corbeille ?";
    EXPECT_TRUE(window.find(question).has_value());

    ASSERT_TRUE(click("Annuler"));
    EXPECT_FALSE(app.pending_uninstall.has_value());
    frame();
    EXPECT_FALSE(window.find(question).has_value());
    EXPECT_TRUE(fs::exists(app.install_dir / "outil.app"));

    // This is the state the menu entry was seen to set above, so the question comes back without
    // going through the menu again.
    app.pending_uninstall = "com.quelbrin.outil";
    ASSERT_TRUE(click("Mettre à la Corbeille"));
    EXPECT_FALSE(app.pending_uninstall.has_value());
    EXPECT_TRUE(fs::exists(trash_dir(RunScope::user()) / "outil.app"));
    ASSERT_TRUE(app.status.has_value());
    EXPECT_TRUE(app.status->ok);
    EXPECT_EQ(app.status->text, "outil est dans la Corbeille.");
    EXPECT_TRUE(app.installed.empty());
    frame();
    // The app is still offered once its copy is gone, so its card returns to the install button.
    EXPECT_TRUE(window.find("Installer##com.quelbrin.outil").has_value());
}

TEST_F(CardsTest, ConfirmationClosesSilentlyWhenTheAppIsGone) {
    add_app("outil", "1.0", "1.0");
    refresh_entries(app, now);
    app.pending_uninstall = "com.quelbrin.outil";
    frame();
    // The bundle goes while its question is open, without passing through the window.
    fs::remove_all(app.install_dir / "outil.app");
    now += 4s; // the next installed scan no longer finds it; a frame after it ends takes that
    EXPECT_TRUE(testing::eventually([&] {
        frame();
        return !app.pending_uninstall.has_value();
    }));
    // The window removed nothing itself, so it has neither a success nor a failure to report.
    EXPECT_FALSE(app.status.has_value());
}

TEST_F(CardsTest, IconsAreUploadedOnceAndUnreadableOnesForgotten) {
    add_app("net", "1.0");
    add_app("flou", "1.0");
    refresh_entries(app, now);
    testing::write_text(root() / "net.png", testing::png_bytes(8, 8, 200, 100, 50));
    testing::write_text(root() / "flou.png", "pas une image");
    // The paths are put straight into the shared map. One file is a real 8 by 8 image, the other
    // is text under a .png name, which cannot be decoded.
    app.icon_paths.with([&](IconMap& icons) {
        icons["com.quelbrin.net"] = root() / "net.png";
        icons["com.quelbrin.flou"] = root() / "flou.png";
    });
    frame();
    frame();
    // Two frames and two paths give one upload: the second frame reuses the first one's texture,
    // and the unreadable file never gets as far as an upload.
    EXPECT_EQ(uploads, 1);
    ASSERT_EQ(app.icon_textures.count("com.quelbrin.net"), 1u);
    EXPECT_EQ(app.icon_textures["com.quelbrin.net"].width, 8);
    EXPECT_EQ(app.icon_textures.count("com.quelbrin.flou"), 0u);
    // Not decoded again on every frame: the entry goes, for the next refresh to make it again.
    EXPECT_FALSE(app.icon_paths.with(
        [](const IconMap& icons) { return icons.contains("com.quelbrin.flou"); }));
    EXPECT_TRUE(fs::exists(root() / "flou.png")) << "a file outside the cache is left alone";
}

TEST_F(CardsTest, NothingToShowSaysSo) {
    add_app("outil", "1.0");
    refresh_entries(app, now);
    // The one app has no installed copy, hence no update, and this filter leaves the list empty.
    app.filter = ListFilter{ListFilter::Kind::Updates};
    frame();
    EXPECT_TRUE(window.find("Rien ici.").has_value());
    // A search that keeps nothing names its query instead.
    app.filter = {};
    app.search = "introuvable";
    frame();
    EXPECT_FALSE(window.find("Rien ici.").has_value());
    EXPECT_TRUE(window.find("Aucune app ne correspond à « introuvable ».").has_value());
}

} // namespace
} // namespace morvane
