/*
 * Drives the settings row of a headless window by clicking its buttons by label, then checks the
 * application state and the setting files the clicks leave behind. The fixture prepares two source
 * folders, chooses the first and puts a bundle in the second, so a change of source shows in the
 * list of apps. A small script takes the place of the folder chooser, and it has to be set before
 * the click that runs it.
 */
#include "app/paths.h"
#include "app/settings.h"
#include "base/system_folders.h"
#include "catalogue/sources.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "ui/headless.h"
#include "ui/model/settings_model.h"
#include "ui/settings_row.h"

namespace morvane {
namespace {

class SettingsRowTest : public testing::IsolatedTest {
  protected:
    SettingsRowTest() {
        app.dev_folder_present = true; // the row is always shown
        app.install_dir = default_install_dir();
        app.sources = {folder("Nexis/Morvane Tools"), folder("Clé/Morvane Tools")};
        app.source_dir = app.sources.front();
        // The first source stays empty, so the one entry expected after choosing the second cannot
        // be left over from the start.
        testing::make_fake_bundle(app.sources.back(), "Outil.app");
    }

    fs::path folder(const std::string& name) {
        fs::create_directories(root() / name);
        return root() / name;
    }

    // Answers the folder chooser as the user would, with this path (or cancels).
    void chooser_answers(const std::string& answer) {
        // The script prints the path with a slash and a newline after it, so "/x/Outils" arrives
        // as "/x/Outils/\n" and the tests expect both to be gone. The answer stands between single
        // quotes in the script and must not contain one.
        testing::write_script(root() / "osascript",
                              answer.empty() ? "exit 1" : "printf '%s/\\n' '" + answer + "'");
        set_tool_override("osascript", root() / "osascript");
    }

    void frame() { window.frame(app, {now}); }
    bool click(const std::string& label) { return window.click(app, label, {now}); }

    App app;
    ui::HeadlessWindow window;
    Clock::time_point now = Clock::now();
};

TEST_F(SettingsRowTest, FaceSelectionAndDefaultButtonFollowTheState) {
    EXPECT_EQ(ui::source_face(app), app.sources.front().native());
    // Folders are compared after tidying: the doubled slash and the one at the end do not make
    // this another folder.
    EXPECT_TRUE(ui::is_selected_source(app, root() / "Nexis//Morvane Tools/"));
    EXPECT_FALSE(ui::is_selected_source(app, app.sources.back()));
    app.online = true;
    EXPECT_EQ(ui::source_face(app), "En ligne — Morvane Cloud");
    EXPECT_FALSE(ui::is_selected_source(app, app.sources.front())) << "online: no folder row";
    app.online = false;
    app.source_dir.reset();
    EXPECT_EQ(ui::source_face(app), "aucune (choisir un dossier Morvane Tools)");

    EXPECT_FALSE(ui::offers_default_install_folder(default_install_dir()));
    EXPECT_FALSE(ui::offers_default_install_folder(default_install_dir().native() + "/"));
    EXPECT_TRUE(ui::offers_default_install_folder(root() / "ailleurs"));
}

TEST_F(SettingsRowTest, ChoosingAFolderOfTheListSavesAndListsIt) {
    // The first click opens the list that holds the row clicked next.
    ASSERT_TRUE(click("Source##liste"));
    ASSERT_TRUE(click(app.sources.back().native()));
    EXPECT_EQ(app.source_dir, app.sources.back());
    EXPECT_FALSE(app.online);
    EXPECT_EQ(testing::read_text(source_txt_path()), app.sources.back().native());
    // Nothing here asks for a refresh: choosing the folder has to list it by itself.
    ASSERT_EQ(app.apps.size(), 1u);
    EXPECT_EQ(app.sources.size(), 2u);
}

TEST_F(SettingsRowTest, ChoosingTheServerSavesTheMarkerAndFetches) {
    const fs::path folder_before = *app.source_dir;
    ASSERT_TRUE(click("Source##liste"));
    ASSERT_TRUE(click("En ligne — Morvane Cloud"));
    EXPECT_TRUE(app.online);
    EXPECT_EQ(app.source_dir, folder_before) << "the folder is kept for later";
    EXPECT_EQ(testing::read_text(source_txt_path()), "en-ligne");
    // A fetch was started (there is no server here: it ends with an error).
    EXPECT_TRUE(testing::eventually([&] {
        // The fetch ends in its own time, so its result is polled for, and read through with()
        // because the catalogue is shared.
        return app.online_catalogue.with(
            [](const OnlineCatalogue& c) { return c.last_attempt.has_value(); });
    }));
}

TEST_F(SettingsRowTest, TheChooserAddsAFolderOnceAndCancelChangesNothing) {
    const fs::path chosen = folder("USB/Morvane Tools");
    chooser_answers(chosen.native());
    ASSERT_TRUE(click("Choisir…##source"));
    EXPECT_EQ(app.source_dir, chosen);
    ASSERT_EQ(app.sources.size(), 3u);
    EXPECT_EQ(app.sources.back(), chosen);
    // The script is still in place and answers with the same path.
    ASSERT_TRUE(click("Choisir…##source"));
    EXPECT_EQ(app.sources.size(), 3u) << "the same folder again is not added twice";

    chooser_answers("");
    ASSERT_TRUE(click("Choisir…##source"));
    EXPECT_EQ(app.source_dir, chosen);
    set_tool_override("osascript", root() / "absent");
    ASSERT_TRUE(click("Choisir…##source"));
    EXPECT_EQ(app.source_dir, chosen) << "a chooser that cannot start is a cancel";
}

TEST_F(SettingsRowTest, InstallFolderChangesAreSavedAndRescanned) {
    const fs::path other = folder("Outils");
    testing::make_fake_bundle(other, "Outil.app");
    chooser_answers(other.native());
    ASSERT_TRUE(click("Choisir…##installer"));
    EXPECT_EQ(app.install_dir, other);
    EXPECT_EQ(testing::read_text(install_txt_path()), other.native());
    EXPECT_EQ(app.installed.count("com.quelbrin.outil"), 1u);

    ASSERT_TRUE(click("Par défaut"));
    EXPECT_EQ(app.install_dir, default_install_dir());
    EXPECT_EQ(testing::read_text(install_txt_path()), default_install_dir().native());
    // The default folder holds no such app, so its entry must go: the new scan replaces the
    // installed apps rather than adding to them.
    EXPECT_EQ(app.installed.count("com.quelbrin.outil"), 0u);
    // The row is drawn once more with the default folder in place, where the button has nothing
    // left to offer.
    frame();
    EXPECT_FALSE(window.find("Par défaut").has_value());
}

} // namespace
} // namespace morvane
