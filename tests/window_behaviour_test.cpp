#include "app/managed_settings.h"
#include "app/paths.h"
#include "app/window/administrator_requests.h"
#include "app/window/catalogue_actions.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/icon_cache.h"
#include "catalogue/sources.h"
#include "install/fetched_ahead.h"
#include "install/requests.h"
#include "install/running_apps.h"
#include "install/tool_runner.h"
#include "platform/platform.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/window_fixture.h"
#include "ui/fonts.h"
#include "ui/headless.h"
#include "ui/keyboard.h"
#include "ui/model/card_model.h"
#include "ui/model/main_window_model.h"

#include <imgui/imgui.h>
#include <spawn.h>
#include <sys/wait.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeBundle;
using testing::make_fake_bundle;

class WindowTest : public testing::WindowFixture {
  protected:
    WindowTest() = default;
    // Lets a derived fixture choose another window size; the default constructor keeps the
    // fixture's own.
    WindowTest(float width, float height) : WindowFixture(width, height) {}

    // The launcher in the source at 1.6.0, its running copy in /Applications at 1.5.0.
    void add_launcher_update() {
        const FakeBundle launcher{.bundle_id = std::string(launcher_bundle_id),
                                  .short_version = "1.6.0",
                                  .executable = "Morvane Launcher"};
        make_fake_bundle(*app.source_dir, "Morvane Launcher.app", launcher);
        // Copied so that both bundles keep the same identifier and differ only by version, which
        // is what makes the one an update of the other.
        FakeBundle running = launcher;
        running.short_version = "1.5.0";
        make_fake_bundle(applications_dir(), "Morvane Launcher.app", running);
    }

    // `name`.app of `id`, whose program `executable` records its starts: 2.0 in the source, 1.0
    // installed; the installed copy.
    fs::path offer_an_update(const std::string& id, const std::string& name,
                             const std::string& executable) {
        FakeBundle offered = testing::recording_app(id, executable, root() / "demarrages");
        offered.short_version = "2.0";
        make_fake_bundle(*app.source_dir, name + ".app", offered);
        FakeBundle older = offered;
        older.short_version = "1.0";
        return make_fake_bundle(app.install_dir, name + ".app", older);
    }
};

TEST_F(WindowTest, AnOpenMenuStaysWithItsAppWhenTheListChanges) {
    add_app("beta", "1.0", "1.0");
    add_app("gamma", "1.0", "1.0");
    refresh_entries(app, now);
    ASSERT_TRUE(click("…##com.quelbrin.gamma"));
    frame();
    ASSERT_TRUE(shown("Réinstaller##com.quelbrin.gamma"));

    // A new app sorted first moves every card one place on: the menu is still gamma's.
    add_app("alpha", "1.0", "1.0");
    // The list now reads alpha, beta, gamma. A menu tied to a position in the list instead of an
    // identifier would now show beta's entries.
    refresh_entries(app, now);
    frame();
    EXPECT_TRUE(shown("Réinstaller##com.quelbrin.gamma"));
    EXPECT_FALSE(shown("Réinstaller##com.quelbrin.beta"));
    ASSERT_TRUE(click("Désinstaller…##com.quelbrin.gamma"));
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.gamma");
    // Takes the question away again, so that the next part starts with only the list on screen.
    app.pending_uninstall.reset();

    // An app that leaves the list takes its menu with it; it does not come back with the app.
    ASSERT_TRUE(click("…##com.quelbrin.beta"));
    frame();
    ASSERT_TRUE(shown("Réinstaller##com.quelbrin.beta"));
    // The search drops beta's card while its menu is open, as would happen if the app left the
    // list.
    app.search = "gamma";
    frame();
    EXPECT_FALSE(shown("Réinstaller##com.quelbrin.beta"));
    app.search.clear();
    // The first frame brings the card back; the second gives a menu still remembered as open the
    // chance to show itself.
    frame();
    frame();
    EXPECT_FALSE(shown("Réinstaller##com.quelbrin.beta"));
    EXPECT_FALSE(shown("Réinstaller##com.quelbrin.gamma"));
}

TEST_F(WindowTest, TheConfirmationLeavesTheRestOfTheWindowWorking) {
    add_app("un", "1.0", "1.0");
    add_app("deux", "1.0", "1.0");
    refresh_entries(app, now);
    ASSERT_TRUE(click("…##com.quelbrin.un"));
    ASSERT_TRUE(click("Désinstaller…##com.quelbrin.un"));
    frame();
    ASSERT_TRUE(shown("Annuler"));

    // "Désinstaller…" on another card replaces the app the window names.
    ASSERT_TRUE(click("…##com.quelbrin.deux"));
    ASSERT_TRUE(click("Désinstaller…##com.quelbrin.deux"));
    // Only one identifier is held, so the second request overwrites the first and there is never a
    // queue of questions.
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.deux");
    frame();
    EXPECT_TRUE(shown("Mettre « deux » (" + (app.install_dir / "deux.app").native() +
                      ") à la Corbeille ?"));
    // Other controls act too.
    ASSERT_TRUE(click("Installées"));
    EXPECT_EQ(app.filter, ListFilter{ListFilter::Kind::Installed});
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.deux");

    // Escape closes an open menu first, then answers "Annuler".
    ASSERT_TRUE(click("…##com.quelbrin.un"));
    frame();
    ASSERT_TRUE(shown("Réinstaller##com.quelbrin.un"));
    // One press closes one layer: this one takes the menu and must leave the question pending, and
    // the next one answers the question.
    window.press_key(ui::HeadlessWindow::escape_key);
    frame();
    frame();
    EXPECT_FALSE(shown("Réinstaller##com.quelbrin.un"));
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.deux");
    window.press_key(ui::HeadlessWindow::escape_key);
    frame();
    EXPECT_FALSE(app.pending_uninstall.has_value());
    EXPECT_TRUE(fs::exists(app.install_dir / "deux.app"));
}

TEST_F(WindowTest, UpdateAllUpdatesTheLauncherLastOnceTheOthersHaveEnded) {
    for (const std::string name : {"un", "deux"}) {
        // Version 2.0 in the source over 1.0 installed: two updates, which with the launcher's
        // make the 3 in the button's label.
        add_app(name, "2.0", "1.0");
    }
    add_launcher_update();
    refresh_entries(app, now);
    // The copies wait until a file exists at this path, which keeps both tasks running for as long
    // as the test needs.
    const fs::path gate = gate_copies();

    ASSERT_TRUE(click("Tout mettre à jour (3)"));
    const auto launcher_task = [&] { return task_of(app.tasks, std::string(launcher_bundle_id)); };
    EXPECT_TRUE(task_of(app.tasks, "com.quelbrin.un")->is_running());
    EXPECT_TRUE(task_of(app.tasks, "com.quelbrin.deux")->is_running());
    // Several frames, because the decision to start the launcher's update is taken while
    // rendering; one frame could miss a start that comes too early.
    for (int i = 0; i < 5; ++i) {
        frame();
        EXPECT_FALSE(launcher_task()) << "the launcher waits while the others run";
    }

    // Creating the file lets the held copies finish.
    testing::write_text(gate, "");
    // The frame belongs inside the poll: the window notices that the others have ended, and starts
    // the launcher's update, only when it is rendered.
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return launcher_task().has_value();
    }));
    EXPECT_TRUE(app.installed.at("com.quelbrin.un").version == "2.0" &&
                app.installed.at("com.quelbrin.deux").version == "2.0")
        << "both other updates had ended when the launcher's started";
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    frame(); // the frame after the task's end scans the installed apps again
    EXPECT_EQ(app.installed.at(std::string(launcher_bundle_id)).version, "1.6.0");
    // The wait is cleared once it has been served, so the launcher's update is not started a
    // second time.
    EXPECT_FALSE(app.launcher_update_waits_for.has_value());
}

TEST_F(WindowTest, TheLauncherAloneIsUpdatedAtOnce) {
    add_launcher_update();
    refresh_entries(app, now);
    ASSERT_TRUE(click("Tout mettre à jour (1)"));
    // With no other update to wait for, the task is there straight after the click, without a
    // frame in between.
    EXPECT_TRUE(task_of(app.tasks, std::string(launcher_bundle_id)).has_value());
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
}

TEST_F(WindowTest, TheBadgeSaysTheUpdatesOnceEachTimeTheirNumberChanges) {
    std::vector<std::size_t> said;
    // The handler keeps a reference to the local vector, so it is taken off again at the end of
    // the test, before the vector goes.
    platform::set_update_badge_handler([&](std::size_t updates) { said.push_back(updates); });
    add_app("un", "2.0", "1.0");
    add_app("deux", "1.0", "1.0");
    refresh_entries(app, now);
    frame();
    frame();
    // Two frames with the same count give one call, and the app that is up to date is not counted.
    EXPECT_EQ(said, std::vector<std::size_t>{1});
    ASSERT_TRUE(click("Mettre à jour##com.quelbrin.un"));
    // The count falls to 0 only when a frame has seen the task end and the installed apps have
    // been scanned again, hence the frame in the poll.
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return said.back() == 0;
    }));
    EXPECT_EQ(said, (std::vector<std::size_t>{1, 0}));
    platform::set_update_badge_handler(nullptr);
}

TEST_F(WindowTest, ANewStationIsOfferedItsChoicesAndEveryApp) {
    add_app("un", "1.0");
    add_app("deux", "1.0");
    app.source_chosen = false;
    refresh_entries(app, now);
    frame();
    // The settings row shows without Option, under the sentence that says what to choose.
    const std::string first_run =
        "Pour commencer, choisis d'où viennent les apps (« Source » : en ligne, ou un dossier "
        "« Morvane Tools » sur ce Mac, le Nexis ou une clé) et où les installer.";
    EXPECT_TRUE(shown("Source##liste"));
    EXPECT_TRUE(shown(first_run));
    // A source that gives a list with an app of it installed is a station that works.
    add_app("trois", "1.0", "1.0");
    refresh_entries(app, now);
    frame();
    EXPECT_FALSE(shown(first_run));
    change_source_to_folder(app, *app.source_dir);
    frame();
    frame();
    EXPECT_FALSE(shown("Source##liste")) << "a chosen source hides the row again";
    EXPECT_EQ(testing::read_text(settings_dir(RunScope::user()) / "source.txt"),
              app.source_dir->native());

    // "Tout installer" installs the two missing apps, and goes once they all have a task.
    ASSERT_TRUE(click("Tout installer (2)"));
    frame();
    EXPECT_FALSE(shown("Tout installer (2)"));
    EXPECT_FALSE(shown("Tout installer (1)"));
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    frame();
    EXPECT_TRUE(app.installed.contains("com.quelbrin.un") &&
                app.installed.contains("com.quelbrin.deux"));
    // The frame that saw them end took their tasks away; the bottom line still counts both.
    frame();
    EXPECT_TRUE(shown("2 apps installées"));

    // A search that keeps nothing says so and offers to clear it.
    app.search = "montage 4k";
    frame();
    EXPECT_TRUE(shown("Aucune app ne correspond à « montage 4k »."));
    ASSERT_TRUE(click("Effacer la recherche"));
    EXPECT_EQ(app.search, "");
    frame();
    EXPECT_TRUE(shown("…##com.quelbrin.un"));
}

TEST_F(WindowTest, TheLogIsRevealedFromTheSettingsRow) {
    const fs::path record = root() / "opened";
    testing::write_recording_tool(root() / "fake-open", record);
    set_tool_override("/usr/bin/open", root() / "fake-open");
    window.hold_option(true);
    ASSERT_TRUE(click("Afficher le journal"));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testing::recorded_arguments(record),
              (std::vector<std::string>{"-R", log_file_path(RunScope::user()).native()}));
}

TEST_F(WindowTest, TheUpdateBorderReachesTheRendererAsStraightAmber) {
    add_app("outil", "2.0", "1.0");
    refresh_entries(app, now);
    frame();
    // What the renderer receives: it blends each vertex colour by its own alpha (source alpha,
    // one minus source alpha), so the colour must not be premultiplied beforehand.
    const ImU32 amber = IM_COL32(0xF5, 0xB3, 0x42, 0xB3);
    bool found = false;
    // ImGui keeps this data valid from the end of one frame to the start of the next, so it is
    // read straight after frame().
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            found |= vertex.col == amber;
            // These are the amber's channels times 0.7, the opacity that 0xB3 stands for: 245
            // becomes 171.5, rounded to 172 (0xAC), 179 becomes 125 (0x7D) and 66 becomes 46
            // (0x2E). Blended by alpha once more, the border would come out too dark.
            EXPECT_NE(vertex.col, IM_COL32(0xAC, 0x7D, 0x2E, 0xB3)) << "premultiplied amber";
        }
    }
    EXPECT_TRUE(found);
}

// A failure reads in French on its card, its cause whole where the description was, the whole
// text with its paths on hover; the log is one click away in the card's menu, and says it too.
TEST_F(WindowTest, AFailureShowsItsCauseInFrenchAndTheLogIsOneClickAway) {
    add_app("chutiers", "1.0");
    refresh_entries(app, now);
    app.status = StatusLine{true, "proxys : proxys 1.0 installée"}; // an earlier success
    const std::string place = "ditto: /Volumes/NEXIS/Morvane Tools/Chutiers.app/Contents/"
                              "Resources/fr.lproj: ";
    const std::string reason = place + "No space left on device";
    testing::write_script(root() / "ditto", "printf '%s\\n' '" + reason + "' >&2; exit 1");
    set_tool_override("/usr/bin/ditto", root() / "ditto");
    ASSERT_TRUE(click("Installer##com.quelbrin.chutiers"));
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    const std::string failure = task_of(app.tasks, "com.quelbrin.chutiers")->text;
    // The tool's English cause in French, with what to do.
    ASSERT_EQ(failure, "copie impossible : " + place +
                           "disque plein — libérer de la place, puis recommencer.");
    frame();
    EXPECT_TRUE(shown("cause##com.quelbrin.chutiers"));
    EXPECT_FALSE(shown("description##com.quelbrin.chutiers"));
    ASSERT_TRUE(app.status.has_value());
    EXPECT_FALSE(app.status->ok) << "the bottom line keeps no older success beside it";
    EXPECT_EQ(app.status->text, "chutiers : Disque plein — libérer de la place, puis recommencer.");
    app.status = StatusLine{true, "plus tard"};
    frame();
    EXPECT_EQ(app.status->text, "plus tard") << "a failure is said once";

    ASSERT_TRUE(window.hover(app, "statut##com.quelbrin.chutiers", {now}));
    EXPECT_TRUE(shown(ui::failure_tooltip(failure))) << "the tooltip holds the whole text";
    window.move_pointer_away();
    frame();
    EXPECT_FALSE(shown(ui::failure_tooltip(failure)));

    const fs::path record = root() / "opened";
    testing::write_recording_tool(root() / "fake-open", record);
    set_tool_override("/usr/bin/open", root() / "fake-open");
    window.hold_option(false);
    ASSERT_TRUE(click("…##com.quelbrin.chutiers"));
    frame();
    ASSERT_TRUE(click("Afficher le journal##com.quelbrin.chutiers"));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testing::recorded_arguments(record),
              (std::vector<std::string>{"-R", log_file_path(RunScope::user()).native()}));

    const std::string log = testing::read_text(log_file_path(RunScope::user()));
    EXPECT_NE(log.find("] échec : chutiers : " + failure + "\n"), std::string::npos) << log;
}

TEST_F(WindowTest, TheBottomLineIsCutBeforeTheSignatureAndReadWholeOnHover) {
    std::string text = "Chutiers : l'ancienne version ne part pas à la Corbeille : ";
    // Four long paths make the text far wider than the window, so it has to be cut.
    for (int i = 0; i < 4; ++i) {
        text += "/Volumes/NEXIS_PROD_02/Projets/Documentaire/Morvane Tools/Chutiers.app ";
    }
    app.status = StatusLine{false, text};
    frame();
    const auto& widgets = ui::recorded_widgets();
    // The recorded label is the text as drawn, already cut, so it can only be found by its
    // beginning.
    const auto line = std::find_if(widgets.begin(), widgets.end(), [](const auto& widget) {
        return widget.label.starts_with("Chutiers : l'ancienne");
    });
    ASSERT_NE(line, widgets.end());
    EXPECT_TRUE(line->label.ends_with("…"));
    // The line must stop at x = 1120, which leaves the last 120 pixels to the signature.
    EXPECT_LE(line->max.x, 1240.0f - 120.0f);
    ASSERT_TRUE(window.hover(app, line->label, {now}));
    EXPECT_TRUE(shown(text));
}

TEST_F(WindowTest, DownloadProgressShowsAsABarThenTheSpinnerForTheOtherSteps) {
    add_app("outil", "1.0");
    refresh_entries(app, now);
    // Plays the part of a download task: it replaces the app's message in the shared map, then
    // renders the frame that reads it. No real task runs, so the test sets the exact byte counts.
    const auto report = [&](std::string_view label, std::optional<TransferProgress> progress) {
        app.tasks.with([&](TaskMap& tasks) {
            TaskMessage message = TaskMessage::running(label);
            message.progress = progress;
            tasks.insert_or_assign("com.quelbrin.outil", message);
        });
        frame();
    };
    // An archive of three parts of 10 MB, reported as the bytes of each part arrive.
    struct Step {
        std::uint64_t received;
        const char* caption;
    };
    // The captions use a decimal comma and megabytes of a million bytes: 4,200,000 of 30,000,000
    // reads "4,2 / 30,0 Mo" and gives 14 %. While the bar shows, both the spinner's text and the
    // install button are gone.
    for (const Step& step :
         {Step{0, "0 % · 0,0 / 30,0 Mo"}, Step{4'200'000, "14 % · 4,2 / 30,0 Mo"},
          Step{10'000'000, "33 % · 10,0 / 30,0 Mo"}, Step{25'500'000, "85 % · 25,5 / 30,0 Mo"},
          Step{30'000'000, "100 % · 30,0 / 30,0 Mo"}}) {
        report(label_downloading, TransferProgress{step.received, 30'000'000});
        EXPECT_TRUE(shown(std::string(step.caption) + "##com.quelbrin.outil")) << step.caption;
        EXPECT_FALSE(shown("Téléchargement…"));
        EXPECT_FALSE(shown("Installer##com.quelbrin.outil"));
    }
    report(label_downloading, std::nullopt);
    EXPECT_TRUE(shown("Téléchargement…")) << "no bytes yet: the spinner";
    // A total of 0 means the size is not known. There is nothing to take a percentage of, so the
    // bytes are shown without a bar.
    report(label_downloading, TransferProgress{7'600'000, 0});
    EXPECT_TRUE(shown("Téléchargement… 7,6 Mo")) << "size unknown: the bytes beside the spinner";
    report(label_installing, std::nullopt);
    EXPECT_TRUE(shown("Installation…"));
    EXPECT_FALSE(shown("100 % · 30,0 / 30,0 Mo##com.quelbrin.outil"));
}

TEST_F(WindowTest, KeyboardFindsRefreshesAndOptionWaitsForTyping) {
    add_app("outil", "1.0");
    refresh_entries(app, now);
    frame();
    // The second argument holds Ctrl down with the key.
    window.press_key(ui::key_f, true);
    frame(); // the key
    frame(); // the field takes the keyboard
    frame(); // and says so
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "Ctrl+F gives the search field the keyboard";

    // While typing, Option types characters: the settings row stays hidden.
    window.hold_option(true);
    frame();
    EXPECT_FALSE(shown("Source"));
    // Option is still held at this point, so the settings row appears as soon as the field gives
    // up the keyboard.
    window.press_key(ui::HeadlessWindow::escape_key); // leaves the field
    frame();
    frame();
    frame();
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(shown("Source"));
    window.hold_option(false);

    // A "Morvane Tools" folder on a volume is offered as a source, but only once the sources are
    // looked for again. It makes the second one, after the fixture's own.
    fs::create_directories(system() / "Volumes/NEXIS/Morvane Tools");
    window.press_key(ui::key_r, true);
    frame();
    EXPECT_EQ(app.sources.size(), 2u) << "Ctrl+R is « Actualiser »";
    window.press_key(ui::key_r);
    // This folder would be a third source if R without Ctrl refreshed the list, so a count still
    // at 2 shows that it did not.
    fs::create_directories(system() / "Volumes/USB/Morvane Tools");
    frame();
    EXPECT_EQ(app.sources.size(), 2u) << "R alone does nothing";
}

TEST_F(WindowTest, HoveringRangerNamesTheFolderOncePerHoverAndCreatesNothing) {
    // Installed in the Applications folder instead of the install folder, which is why the card
    // offers to tidy it away.
    add_app("outil", "1.0", "1.0", applications_dir());
    refresh_entries(app, now);
    // The install folder does not exist yet. Finding out where the app would go must not create
    // it, and the record would show it.
    const testing::DiskRecord before = testing::record_disk({root()});
    ASSERT_TRUE(window.hover(app, "Ranger##com.quelbrin.outil", {now}));
    const std::string tooltip = "Déplacer dans " + app.install_dir.native();
    EXPECT_TRUE(shown(tooltip)) << "a folder that can be made is named as it will be";
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "")
        << "no folder, probe or icon is made on hover";

    // A file where the install folder should be: a tidy would go to the home's suite folder.
    testing::write_text(app.install_dir, "pas un dossier");
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(shown(tooltip)) << "not worked out again while the hover lasts";
    }
    // Leaving the button, with a frame to notice it, ends the hover; only then is the destination
    // worked out afresh.
    window.move_pointer_away();
    frame();
    ASSERT_TRUE(window.hover(app, "Ranger##com.quelbrin.outil", {now}));
    EXPECT_TRUE(shown("Déplacer dans " + personal_suite_dir().native()))
        << "a new hover works it out again";
}

// What the administrator fixes is shown without its choosers, and no change reaches it.
TEST_F(WindowTest, SettingsTheAdministratorFixedAreShownAndKept) {
    const fs::path fixed_install = root() / "Installations gérées";
    // The JSON is put together by hand around the path, so the folder's name must not need
    // escaping.
    testing::write_text(managed_settings_path(), R"({"source": "en-ligne", "installation": ")" +
                                                     fixed_install.native() + R"("})");
    // Reading the settings only returns them. The test copies the fixed source and install folder
    // into the app's state itself.
    app.managed = read_managed_settings();
    app.online = true;
    app.install_dir = fixed_install;
    window.hold_option(true);
    frame();
    frame();
    EXPECT_TRUE(shown("Source"));
    EXPECT_TRUE(shown("En ligne — Morvane Cloud"));
    // The fixed folder is shown whole, or cut where the row is short (a long temporary
    // folder) and whole on hover.
    const std::string path = fixed_install.native();
    // The row's width depends on the length of the temporary path, so the label is either the
    // whole path or a beginning of it followed by an ellipsis. A lone "…" is excluded because its
    // empty beginning would match whatever the path is.
    std::optional<std::string> value;
    for (const auto& widget : ui::recorded_widgets()) {
        const std::string& text = widget.label;
        const std::string ellipsis = "…";
        const bool cut = text.size() > ellipsis.size() && text.ends_with(ellipsis) &&
                         path.starts_with(text.substr(0, text.size() - ellipsis.size()));
        if (text == path || cut) {
            value = text;
        }
    }
    ASSERT_TRUE(value) << "the fixed install folder is on the row";
    if (*value != path) {
        ASSERT_TRUE(window.hover(app, *value, {now}));
        EXPECT_TRUE(shown(path + "\nFixé par l'administrateur de ce poste"));
    }
    // These are the controls that would change the source or the install folder; a fixed value
    // leaves none of them on the row.
    for (const char* chooser :
         {"Source##liste", "Choisir…##source", "Choisir…##installer", "Par défaut"}) {
        EXPECT_FALSE(shown(chooser)) << chooser;
    }
    window.hold_option(false);

    // Both calls must change nothing, neither in memory nor on disk: no settings file may appear
    // that would take effect if the administrator's rule were lifted.
    change_source_to_folder(app, *app.source_dir);
    change_install_folder(app, root() / "ailleurs");
    EXPECT_TRUE(app.online);
    EXPECT_EQ(app.install_dir, fixed_install);
    EXPECT_FALSE(fs::exists(source_txt_path()));
    EXPECT_FALSE(fs::exists(install_txt_path()));
}

// Where the administrator installs the apps, the window asks the agent and shows its answer; it
// never writes in the install folder.
TEST_F(WindowTest, OnAnAdministeredStationTheWindowAsksTheAgent) {
    add_app("un", "1.0");
    add_app("deux", "2.0", "1.0");
    testing::write_text(managed_settings_path(), R"({"mises_a_jour": "administrateur"})");
    app.managed = read_managed_settings();
    ASSERT_TRUE(app.managed.updates_by_administrator);
    ASSERT_TRUE(make_request_spool().ok()); // the agent's first run makes it
    refresh_entries(app, now);
    const testing::DiskRecord before = testing::record_disk({app.install_dir});
    frame();
    EXPECT_FALSE(shown("Installer##com.quelbrin.un"));
    EXPECT_FALSE(shown("Tout installer (1)"));
    EXPECT_FALSE(shown("Tout mettre à jour (1)"));
    ASSERT_TRUE(click("Demander l'installation##com.quelbrin.un"));
    ASSERT_TRUE(click("Demander la mise à jour##com.quelbrin.deux"));
    frame();
    EXPECT_FALSE(shown("Demander l'installation##com.quelbrin.un"));
    EXPECT_EQ(testing::tree_of(requests_dir()).size(), 2u);

    // The agent's answers, as its run records them, each to its request: a deferral stays on the
    // card, what was done reaches the bottom line. What happened to an app since, or an answer
    // under the request's identity to someone else, is not this user's answer.
    const std::int64_t later = std::time(nullptr) + 1;
    const std::string un = app.asked.at("com.quelbrin.un").request_id;
    const std::string deux = app.asked.at("com.quelbrin.deux").request_id;
    ASSERT_EQ(un.size(), 32u);
    ASSERT_TRUE(record_outcomes(
                    request_outcomes_path(),
                    {{"com.quelbrin.deux",
                      {"desinstaller", RequestResult::Done, "deux est dans la Corbeille.", later}}},
                    {{deux,
                      {"com.quelbrin.deux",
                       ::getuid() + 1,
                       {"mettre-a-jour", RequestResult::Done, "deux 2.0 installée", later}}}})
                    .ok());
    collect_answers(app);
    EXPECT_EQ(app.asked.size(), 2u) << "nothing answered these requests yet";
    EXPECT_FALSE(app.status.has_value());
    ASSERT_TRUE(record_outcomes(request_outcomes_path(), {},
                                {{un,
                                  {"com.quelbrin.un",
                                   ::getuid(),
                                   {"installer", RequestResult::Done, "un 1.0 installée", later}}},
                                 {deux,
                                  {"com.quelbrin.deux",
                                   ::getuid(),
                                   {"mettre-a-jour", RequestResult::Deferred,
                                    "mise à jour différée, ouverte par marie.", later}}}})
                    .ok());
    // The answers are read with the installed scan the timer makes, which waits for a look at
    // the installed apps still under way away from the UI thread.
    ASSERT_TRUE(testing::eventually([&] {
        now += 1s;
        frame();
        return app.status.has_value();
    }));
    EXPECT_EQ(app.status->text, "un : un 1.0 installée");
    EXPECT_TRUE(app.asked.empty());
    frame();
    EXPECT_TRUE(shown("cause##com.quelbrin.deux"))
        << "the answer, longer than its row beside the card's buttons, is read whole";
    EXPECT_TRUE(shown("Demander la mise à jour##com.quelbrin.deux")) << "it may be asked again";
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({app.install_dir})), "");
}

// Within the notice the administrator gives before a deadline, the window of a user who has the
// app open asks; "Fermer et mettre à jour maintenant" quits this user's copy and, once it has
// closed, asks the agent for the update, which its copy fetched ahead makes quick.
TEST_F(WindowTest, WithinADeadlinesNoticeClosingNowHandsTheUpdateToTheAgent) {
    const std::string executable = testing::unique_name("Ec");
    const std::string id = "com.quelbrin.echeance";
    const fs::path installed = offer_an_update(id, "Echeance", executable);
    testing::write_text(managed_settings_path(), R"({"mises_a_jour": "administrateur"})");
    app.managed = read_managed_settings();
    ASSERT_TRUE(make_request_spool().ok());
    testing::launch(installed, executable);
    ASSERT_TRUE(testing::eventually([&] {
        refresh_entries(app, now);
        frame();
        return app.open_apps.contains(id);
    }));
    const std::int64_t unix_now = std::time(nullptr);
    ASSERT_TRUE(record_pending(request_outcomes_path(),
                               {{id, PendingUpdate{"Echeance", "2.0", unix_now - 3600, unix_now,
                                                   unix_now + 600, true}}})
                    .ok());
    ASSERT_TRUE(testing::eventually([&] {
        now += 4s;
        frame();
        return shown("Fermer et mettre à jour maintenant");
    }));
    ASSERT_TRUE(click("Fermer et mettre à jour maintenant"));
    frame();
    EXPECT_FALSE(shown("Fermer et mettre à jour maintenant")) << "asked once a notice";
    ASSERT_TRUE(testing::eventually([&] {
        now += 4s;
        frame();
        return !app.open_apps.contains(id) && testing::tree_of(requests_dir()).size() == 1;
    })) << "quit, then the update asked of the agent";
    EXPECT_EQ(read_bundle_info(installed)->version, "1.0") << "the window installs nothing itself";
    EXPECT_EQ(app.asked.at(id).action, RequestedAction::Update);
}

TEST_F(WindowTest, ACorruptCachedIconIsRemovedAndMadeAgain) {
    // The bundle names an icon file, so there is something to extract into the cache.
    FakeBundle bundle{.bundle_id = "com.quelbrin.outil", .icon_file = "Outil"};
    make_fake_bundle(*app.source_dir, "Outil.app", bundle);
    refresh_entries(app, now); // starts the icon extraction
    // Looks the path up under the map's lock and returns a copy, which stays valid once the lock
    // is released and the entry is erased.
    const auto cached = [&] {
        return app.icon_paths.with([](const IconMap& icons) -> std::optional<fs::path> {
            const auto found = icons.find("com.quelbrin.outil");
            return found == icons.end() ? std::nullopt : std::optional(found->second);
        });
    };
    ASSERT_TRUE(testing::eventually([&] { return cached().has_value(); }));
    const fs::path icon = *cached();
    // The PNG signature is right but no image follows, so a check of the first bytes alone would
    // accept the file; it is the decoding that has to fail.
    testing::write_text(icon, "\x89PNG\r\n\x1a\n pas une image");
    frame();
    EXPECT_FALSE(cached()) << "the entry is forgotten";
    EXPECT_FALSE(fs::exists(icon)) << "and the file removed";
    EXPECT_TRUE(app.icon_textures.empty());

    refresh_entries(app, now); // the next refresh makes it again
    ASSERT_TRUE(testing::eventually([&] { return cached().has_value(); }));
    frame();
    EXPECT_EQ(app.icon_textures.count("com.quelbrin.outil"), 1u);
}

TEST_F(WindowTest, CharactersBeyondLatinAreAddedToTheFonts) {
    add_app("omega", "1.0");
    refresh_entries(app, now);
    // Changed after the refresh and directly in the list, since the fake bundle carries neither
    // these characters nor a description.
    app.apps.front().name = "Ψυχή Жук";
    app.apps.front().description = "Export 4K™ à 2 €";
    ImFont* name_font = ui::font(15.5f);
    EXPECT_EQ(name_font->FindGlyphNoFallback(U'Ж'), nullptr);
    // The call returns how long the window may sleep before its next frame. 0 ms asks for the
    // frame that draws with the enlarged fonts; the one after it is back to the idle second.
    EXPECT_EQ(window.frame(app, {now}), 0ms) << "new characters: the next frame comes at once";
    EXPECT_EQ(window.frame(app, {now}), 1000ms);
    // The Greek and Cyrillic letters come from the name, ™ and € from the description. Both sizes
    // are checked for the four characters, and the fonts are asked for again because name_font was
    // taken before the change.
    for (ImWchar c : {u'Ψ', u'Ж', u'™', u'€'}) {
        EXPECT_NE(ui::font(15.5f)->FindGlyphNoFallback(c), nullptr) << static_cast<int>(c);
        EXPECT_NE(ui::font(12.0f)->FindGlyphNoFallback(c), nullptr) << static_cast<int>(c);
    }
}

class NarrowWindowTest : public WindowTest {
  protected:
    NarrowWindowTest() : WindowTest(900, 600) {}
};

TEST_F(NarrowWindowTest, TheSettingsRowFitsAtTheSmallestWindow) {
    // The presence of this folder, the long paths and the default button fill the row as far as it
    // goes.
    app.dev_folder_present = true;
    app.install_dir = root() / "Volumes/NEXIS_PROD_02/Projets/2024/Documentaire/Outils de "
                               "montage/Applications partagées/Morvane Tools";
    app.sources = {root() / "Volumes/NEXIS_PROD_02/Projets/2024/Documentaire/Morvane Tools"};
    app.source_dir = app.sources.front();
    frame();
    frame();
    ASSERT_TRUE(shown("Par défaut"));
    for (const auto& widget : ui::recorded_widgets()) {
        // The right margin is 16 pixels and half a pixel is allowed for rounding, so nothing may
        // end beyond 884.5.
        EXPECT_LE(widget.max.x, 900.0f - 16.0f + 0.5f) << widget.label;
    }
    const auto& widgets = ui::recorded_widgets();
    EXPECT_TRUE(std::any_of(widgets.begin(), widgets.end(), [&](const auto& widget) {
        const std::string_view label = widget.label;
        // The ellipsis takes three bytes in UTF-8, so dropping three leaves the start of the path.
        // The minimum length keeps a label with almost no path left from passing.
        return label.ends_with("…") && label.size() > 10 &&
               app.install_dir.native().starts_with(label.substr(0, label.size() - 3));
    })) << "the install path gives way";
}

// The keyboard alone: an arrow with nothing focused brings it to the first card's main control,
// arrows move between the cards' controls, Return presses the focused one, and the menu and the
// question answer to arrows and Return.
TEST_F(WindowTest, TheKeyboardAloneReachesTheCardsTheirMenuAndTheQuestion) {
    add_app("alpha", "1.0", "1.0");
    add_app("beta", "2.0", "1.0");
    refresh_entries(app, now);
    frame();
    using W = ui::HeadlessWindow;
    // A key, and the frame in which its move lands: what has the focus then.
    const auto press = [&](int key) {
        window.press_key(key);
        frame();
        frame();
        return window.focused().value_or("(rien)");
    };
    // The focus starts nowhere; the window does not take the keyboard until a key is pressed.
    EXPECT_EQ(window.focused(), std::nullopt);
    EXPECT_EQ(press(W::down_key), "Ouvrir##com.quelbrin.alpha");
    EXPECT_EQ(press(W::right_key), "…##com.quelbrin.alpha");
    EXPECT_EQ(press(W::right_key), "Mettre à jour##com.quelbrin.beta") << "onto the next card";
    EXPECT_EQ(press(W::left_key), "…##com.quelbrin.alpha");

    EXPECT_EQ(press(W::enter_key), "Montrer dans le Finder##com.quelbrin.alpha") << "menu open";
    // One entry lies between the first and "Désinstaller…", so two presses are needed and only the
    // second is checked.
    press(W::down_key);
    EXPECT_EQ(press(W::down_key), "Désinstaller…##com.quelbrin.alpha");
    // Opening on "Annuler" means that pressing Return twice by mistake does not remove an app.
    EXPECT_EQ(press(W::enter_key), "Annuler") << "the question, on its harmless answer";
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.alpha");
    EXPECT_EQ(press(W::right_key), "Mettre à la Corbeille");
    EXPECT_EQ(press(W::left_key), "Annuler");
    press(W::enter_key);
    EXPECT_FALSE(app.pending_uninstall);
    EXPECT_TRUE(fs::exists(app.install_dir / "alpha.app"));

    EXPECT_EQ(press(W::right_key), "…##com.quelbrin.alpha")
        << "an arrow brings the focus back where the menu was opened";
    EXPECT_EQ(press(W::right_key), "Mettre à jour##com.quelbrin.beta");
    // The same Return that opened the menu starts the update here, because the focus is on the
    // update button.
    press(W::enter_key);
    ASSERT_TRUE(task_of(app.tasks, "com.quelbrin.beta")) << "Return pressed it";
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    EXPECT_EQ(task_of(app.tasks, "com.quelbrin.beta")->kind, TaskMessage::Kind::Done);
}

// A name or a description cut on its card is read whole on hover; one shown whole has no tooltip.
TEST_F(WindowTest, ACutNameOrDescriptionIsReadWholeOnHover) {
    const std::string name = "Convertisseur de sous-titres et de métadonnées pour les livraisons";
    const std::string description =
        "Convertit les sous-titres, vérifie les métadonnées, prépare les livraisons aux "
        "diffuseurs et aux plateformes, et garde un rapport de chaque fichier traité.";
    // The card takes its name from the bundle's file name, so a long file name is enough to have
    // it cut.
    testing::make_fake_bundle(*app.source_dir, name + ".app", {.bundle_id = "com.quelbrin.long"});
    add_app("court", "1.0");
    // The catalogue adds the descriptions by bundle identifier. It must be written before the
    // refresh that reads it.
    testing::write_text(*app.source_dir / "catalogue.json",
                        R"({"apps": [{"bundle": "com.quelbrin.long", "description": ")" +
                            description + R"("}, {"bundle": "com.quelbrin.court", )" +
                            R"("description": "Court."}]})");
    refresh_entries(app, now);
    const struct {
        const char* area;
        std::string tooltip;
    } cases[] = {
        {"nom##com.quelbrin.long", name},
        {"description##com.quelbrin.long", description},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(window.hover(app, c.area, {now})) << c.area;
        EXPECT_TRUE(shown(c.tooltip)) << c.area;
        window.move_pointer_away();
    }
    // The short texts can be hovered like the long ones, so the missing tooltip is due to the text
    // fitting and not to a missing area.
    for (const char* area : {"nom##com.quelbrin.court", "description##com.quelbrin.court"}) {
        ASSERT_TRUE(window.hover(app, area, {now})) << area;
        EXPECT_FALSE(shown("court")) << area;
        EXPECT_FALSE(shown("Court.")) << area;
        window.move_pointer_away();
    }
}

// "Nouveautés…" shows what the offered version brings, whole and scrollable; the version
// change shows its start on hover. "Fermer" or Escape close it.
TEST_F(WindowTest, WhatsNewIsReadFromTheMenuAndTheVersionChange) {
    add_app("outil", "2.3.1", "2.2");
    std::string notes = "Export plus rapide.";
    for (int i = 1; i <= 30; ++i) {
        // The backslash and the n are written as two characters: inside a JSON string they stand
        // for a line break, which the reader turns into a real one.
        notes += "\\nCorrection " + std::to_string(i) + ".";
    }
    testing::write_text(*app.source_dir / "catalogue.json",
                        R"({"apps": [{"bundle": "com.quelbrin.outil", "nouveautes": ")" + notes +
                            R"("}]})");
    refresh_entries(app, now);
    const std::string shown_notes = app.apps.front().whats_new;
    // The last correction is there, so the notes were not shortened on reading; cutting them is
    // left to the tooltip.
    ASSERT_NE(shown_notes.find("Correction 30."), std::string::npos);

    ASSERT_TRUE(window.hover(app, "statut##com.quelbrin.outil", {now}));
    // The tooltip stops after eight lines of notes, the first sentence and seven corrections, and
    // marks the cut with an ellipsis.
    EXPECT_TRUE(shown("Nouveautés de la version 2.3.1 :\nExport plus rapide.\nCorrection 1.\n"
                      "Correction 2.\nCorrection 3.\nCorrection 4.\nCorrection 5.\n"
                      "Correction 6.\nCorrection 7.…"));
    window.move_pointer_away();

    ASSERT_TRUE(click("…##com.quelbrin.outil"));
    ASSERT_TRUE(click("Nouveautés…##com.quelbrin.outil"));
    frame();
    EXPECT_TRUE(shown("outil 2.3.1"));
    EXPECT_TRUE(shown(shown_notes)) << "the whole text";
    ASSERT_TRUE(click("Fermer"));
    frame();
    EXPECT_FALSE(shown(shown_notes));

    // Opened a second time because Escape has to close it as well as the button.
    ASSERT_TRUE(click("…##com.quelbrin.outil"));
    ASSERT_TRUE(click("Nouveautés…##com.quelbrin.outil"));
    frame();
    window.press_key(ui::HeadlessWindow::escape_key);
    frame();
    frame();
    EXPECT_FALSE(shown(shown_notes));
    EXPECT_FALSE(app.pending_update) << "Escape closed the window, nothing else";
}

// An open app's card says so. Its update asks first: "Annuler" changes nothing; the answer quits
// the app, updates it and opens it again. "Tout mettre à jour" asks once, naming only the open
// apps, and starts nothing before the answer.
TEST_F(WindowTest, UpdatingAnOpenAppAsksFirst) {
    const std::string executable = testing::unique_name("Ou");
    const std::string id = "com.quelbrin.ouverte";
    const fs::path starts = root() / "demarrages";
    const fs::path installed = offer_an_update(id, "Ouverte", executable);
    add_app("autre", "2.0", "1.0");
    testing::launch(installed, executable);
    ASSERT_TRUE(testing::eventually([&] {
        refresh_entries(app, now);
        return app.open_apps.contains(id);
    }));
    frame();
    EXPECT_TRUE(shown("ouverte##" + id));
    EXPECT_FALSE(shown("ouverte##com.quelbrin.autre"));

    const std::string question = "Ouverte est ouverte : la quitter pour la mettre à jour ?";
    ASSERT_TRUE(click("Mettre à jour##" + id));
    frame();
    EXPECT_TRUE(shown(question));
    ASSERT_TRUE(click("Annuler"));
    frame();
    EXPECT_FALSE(shown(question));
    EXPECT_FALSE(task_of(app.tasks, id)) << "nothing happens on « Annuler »";
    EXPECT_EQ(read_bundle_info(installed)->version, "1.0");
    EXPECT_TRUE(
        open_apps(app.installed, platform::running_programs(), RunScope::user()).contains(id))
        << "still open";

    ASSERT_TRUE(click("Tout mettre à jour (2)"));
    frame();
    EXPECT_TRUE(shown(question)) << "once, naming only the open app";
    EXPECT_FALSE(any_task_running(app.tasks)) << "nothing before the answer";
    window.press_key(ui::HeadlessWindow::enter_key);
    frame();
    EXPECT_FALSE(app.pending_update);
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }, 60s));
    EXPECT_EQ(task_of(app.tasks, id)->kind, TaskMessage::Kind::Done)
        << task_of(app.tasks, id)->text;
    EXPECT_EQ(read_bundle_info(installed)->version, "2.0");
    EXPECT_EQ(read_bundle_info(app.install_dir / "autre.app")->version, "2.0");
    EXPECT_TRUE(testing::eventually([&] {
        return open_apps(app.installed, platform::running_programs(), RunScope::user())
            .contains(id);
    })) << "opened again once updated";
    testing::kill_all(executable);
}

// "À sa fermeture": nothing happens while the app stays open; once it closes, its update starts
// on its own, and the card's wait is over.
TEST_F(WindowTest, AnUpdateLeftForItsClosingFollowsOnceTheAppCloses) {
    const std::string executable = testing::unique_name("Fe");
    const std::string id = "com.quelbrin.fermeture";
    const fs::path installed = offer_an_update(id, "Fermeture", executable);
    testing::launch(installed, executable);
    ASSERT_TRUE(testing::eventually([&] {
        refresh_entries(app, now);
        frame();
        return app.open_apps.contains(id);
    }));
    ASSERT_TRUE(click("Mettre à jour##" + id));
    frame();
    ASSERT_TRUE(click("À sa fermeture"));
    frame();
    EXPECT_FALSE(app.pending_update);
    EXPECT_TRUE(app.update_when_closed.contains(id));
    // While it is open its update is made ready beside, and nothing else happens.
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        const std::optional<TaskMessage> task = task_of(app.tasks, id);
        return task && task->kind == TaskMessage::Kind::Deferred;
    }));
    EXPECT_EQ(task_of(app.tasks, id)->text, "2.0 prête : installée à sa fermeture.");
    const fs::path ready = fetched_ahead_dir(RunScope::user()) / id / "Fermeture.app";
    EXPECT_EQ(read_bundle_info(ready)->version, "2.0");
    EXPECT_EQ(read_bundle_info(installed)->version, "1.0");
    EXPECT_TRUE(app.update_when_closed.contains(id));

    testing::kill_all(executable);
    ASSERT_TRUE(testing::eventually(
        [&] {
            refresh_entries(app, now);
            frame();
            return read_bundle_info(installed)->version == "2.0" && !any_task_running(app.tasks);
        },
        60s));
    frame();
    EXPECT_FALSE(task_of(app.tasks, id)) << "done, and said on the status line";
    EXPECT_FALSE(app.update_when_closed.contains(id));
    EXPECT_FALSE(fs::exists(ready)) << "the ready copy went in";
}

// A copy fetched ahead for an earlier offer does not outlive the install of a newer one.
TEST_F(WindowTest, AnUpdatePastACopyFetchedAheadDropsThatCopy) {
    const std::string id = "com.quelbrin.depassee";
    testing::FakeBundle bundle;
    bundle.bundle_id = id;
    bundle.short_version = "1.0";
    const fs::path installed = testing::make_fake_bundle(app.install_dir, "Depassee.app", bundle);
    bundle.short_version = "2.0";
    const Result<fs::path> ready = prepare_fetched_ahead(id, "Depassee", RunScope::user());
    ASSERT_TRUE(ready) << ready.error();
    testing::make_fake_bundle(ready->parent_path(), "Depassee.app", bundle);
    ASSERT_TRUE(fetched_ahead_copy(id, "Depassee", "2.0", RunScope::user()));
    bundle.short_version = "3.0";
    testing::make_fake_bundle(*app.source_dir, "Depassee.app", bundle);
    refresh_entries(app, now);
    frame();

    ASSERT_TRUE(click("Mettre à jour##" + id));
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return !any_task_running(app.tasks);
    }));
    EXPECT_EQ(read_bundle_info(installed)->version, "3.0");
    EXPECT_FALSE(fs::exists(ready->parent_path())) << "2.0's copy is superseded";
}

// Installing an app quits only the copies the question named, wherever they run: a copy run
// from the source folder (a studio's volume) is named with its place and quit only once the
// user says so; a program that has ended but was not yet waited for (a zombie) runs nothing; and
// another user's process of the installed copy is neither asked about nor quit.
TEST_F(WindowTest, AnInstallQuitsOnlyTheCopiesTheQuestionNamed) {
    const fs::path starts = root() / "demarrages";
    const auto look = [&](const std::function<bool()>& seen) {
        return testing::eventually([&] {
            now += 4s;
            refresh_entries(app, now);
            frame();
            return seen();
        });
    };

    const std::string executable = testing::unique_name("Vo");
    const std::string id = "com.quelbrin.volume";
    const fs::path on_the_volume = testing::make_fake_bundle(
        *app.source_dir, "Volume.app", testing::recording_app(id, executable, starts));
    testing::launch(on_the_volume, executable);
    ASSERT_TRUE(look([&] { return app.running_bundles.contains(id); }));
    const std::string question = "Volume (depuis " + path_text(*app.source_dir) +
                                 ") est ouverte : la quitter pour l'installer ?";
    ASSERT_TRUE(click("Installer##" + id));
    frame();
    EXPECT_TRUE(shown(question));
    ASSERT_TRUE(click("Annuler"));
    frame();
    EXPECT_FALSE(task_of(app.tasks, id)) << "nothing happens on « Annuler »";
    EXPECT_TRUE(testing::is_running(executable)) << "and nothing is quit";
    ASSERT_TRUE(click("Installer##" + id));
    frame();
    ASSERT_TRUE(click("Quitter et installer"));
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }, 60s));
    EXPECT_EQ(task_of(app.tasks, id)->kind, TaskMessage::Kind::Done)
        << task_of(app.tasks, id)->text;
    const fs::path installed = app.install_dir / "Volume.app";
    EXPECT_TRUE(testing::eventually([&] {
        return running_copies(id, platform::running_programs(), RunScope::user()).bundles ==
               std::vector<fs::path>{installed};
    })) << "the volume's copy quit, the installed one opened";
    testing::kill_all(executable);

    const std::string ended = "com.quelbrin.fantome";
    const std::string ghost_program = testing::unique_name("Fa");
    testing::FakeBundle ghost{.bundle_id = ended, .executable = ghost_program};
    ghost.script = "#!/bin/sh\nexit 0\n";
    const fs::path ghost_bundle = testing::make_fake_bundle(*app.source_dir, "Fantome.app", ghost);
    const std::string program = (ghost_bundle / "Contents/MacOS" / ghost_program).native();
    pid_t zombie = 0;
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&zombie, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    ASSERT_TRUE(testing::eventually([&] {
        const std::string stat = testing::read_text("/proc/" + std::to_string(zombie) + "/stat");
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && stat.substr(end + 2, 1) == "Z";
    }));
    ASSERT_TRUE(look([&] { return !app.running_bundles.contains(ended); }));
    ASSERT_TRUE(click("Installer##" + ended));
    frame();
    EXPECT_FALSE(app.pending_update) << "a zombie is not an open app";
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }, 60s));
    EXPECT_EQ(task_of(app.tasks, ended)->kind, TaskMessage::Kind::Done);
    ::waitpid(zombie, nullptr, 0);

    if (!testing::can_act_as_other_user()) {
        return;
    }
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string theirs = testing::unique_name("Au");
    const std::string other_id = "com.quelbrin.autrui";
    testing::FakeBundle offered = testing::recording_app(other_id, theirs, root() / "leurs");
    offered.short_version = "2.0";
    testing::make_fake_bundle(*app.source_dir, "Autrui.app", offered);
    testing::FakeBundle older = offered;
    older.short_version = "1.0";
    const fs::path their_copy = testing::make_fake_bundle(app.install_dir, "Autrui.app", older);
    testing::write_text(root() / "leurs", "");
    testing::give_to_other_user(root() / "leurs");
    const int other = testing::launch_as_other_user(their_copy / "Contents/MacOS" / theirs);
    ASSERT_TRUE(testing::eventually(
        [&] { return testing::read_text(root() / "leurs").find(theirs) != std::string::npos; }));
    refresh_entries(app, now);
    frame();
    ASSERT_TRUE(click("Mettre à jour##" + other_id));
    frame();
    EXPECT_FALSE(app.pending_update) << "another user's process is not this user's open app";
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }, 60s));
    EXPECT_EQ(task_of(app.tasks, other_id)->kind, TaskMessage::Kind::Done)
        << task_of(app.tasks, other_id)->text;
    EXPECT_EQ(::kill(other, 0), 0) << "and it is not quit";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    testing::kill_all(theirs);
}

// The source folder gone (a volume unmounted): the installed apps stay on screen, to be opened,
// shown and uninstalled, with one line that says what cannot be read and where; nothing offers
// to install from it.
TEST_F(WindowTest, AVanishedSourceKeepsTheInstalledAppsOnScreen) {
    add_app("un", "1.0", "1.0");
    add_app("deux", "2.0");
    refresh_entries(app, now);
    ASSERT_EQ(app.apps.size(), 2u);
    fs::remove_all(*app.source_dir);
    refresh_entries(app, now);
    frame();

    ASSERT_EQ(app.apps.size(), 1u);
    EXPECT_EQ(app.apps.front().bundle_id, "com.quelbrin.un");
    EXPECT_TRUE(shown("Ouvrir##com.quelbrin.un"));
    EXPECT_FALSE(shown("Installer##com.quelbrin.deux"));
    EXPECT_EQ(ui::central_message(app), std::nullopt) << "the list stays";
    const std::optional<std::string> line = ui::settings_invitation(app);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("le dossier « " + path_text(*app.source_dir) + " » est introuvable"),
              std::string::npos)
        << *line;
    const ui::CardModel card =
        ui::card_model(app.apps.front(), app.installed, std::nullopt, app.install_dir, false);
    EXPECT_EQ(card.status_text, "1.0 · installée");
    EXPECT_EQ(card.menu, (std::vector{ui::MenuItem::Reveal, ui::MenuItem::Uninstall}));

    fs::remove_all(app.install_dir / "un.app");
    refresh_entries(app, now);
    EXPECT_EQ(ui::central_message(app), app.source_problem) << "nothing installed: the same line";
}

// "Tout mettre à jour" gone once its updates are under way keeps its place while the pointer is
// on the top row: "Tout installer" does not slide under the pointer, where a second click would
// start it; it takes the place once the pointer has left the row.
TEST_F(WindowTest, ATopButtonThatGoesLeavesTheOthersWhereThePointerIs) {
    add_app("un", "2.0", "1.0");
    add_app("deux", "1.0");
    refresh_entries(app, now);
    frame();
    const std::optional<ui::RecordedWidget> before = window.find("Tout installer (1)");
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(click("Tout mettre à jour (1)"));
    ASSERT_TRUE(window.hover(app, "Actualiser", {now})); // the pointer stays on the top row
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return !any_task_running(app.tasks) && !shown("Tout mettre à jour (1)");
    }));
    frame();
    const std::optional<ui::RecordedWidget> after = window.find("Tout installer (1)");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->min.x, before->min.x) << "it stays where it was under the pointer's row";
    window.move_pointer_away();
    frame();
    frame();
    EXPECT_GT(window.find("Tout installer (1)")->min.x, before->min.x) << "then takes the place";
}

} // namespace
} // namespace morvane
