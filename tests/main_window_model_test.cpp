/*
 * Checks what the main window shows for a given application state: the visible apps, the side
 * panel's rows, the central message, the invitation to the settings, the bottom line and the
 * title. Most tests fill an App, its online catalogue through with(), and compare what a model
 * function returns for it. Sentences are compared whole, in French, so a change of wording in the
 * model has to be made here too. Times that matter to the result are passed in as arguments, which
 * keeps the expiry cases independent of the clock.
 */
#include "ui/model/main_window_model.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane::ui {
namespace {

// Colours are written 0xRRGGBB. Grey marks neutral counts and the install folder, amber the count
// of updates, green a success and red a failure.
constexpr std::uint32_t grey = 0xA3A3AE;
constexpr std::uint32_t amber = 0xF5B342;
constexpr std::uint32_t green = 0x4ADE9A;
constexpr std::uint32_t red = 0xFF7A7A;

const std::string folder_message =
    "Aucune app dans la source.\nChoisis le dossier « Morvane Tools » (sur ce Mac : "
    "~/Dev/Morvane/Morvane Tools, ou sur le Nexis) avec « Choisir… », ou « En ligne ».";

// The bundle identifier is built from the name before the name is moved from; the other order
// would leave it without its last part. It is also the key under which an installed copy is looked
// up.
AppEntry entry(std::string name, std::string category, std::string description,
               std::string version = "1.0") {
    AppEntry e;
    e.bundle_id = "com.quelbrin." + name;
    e.name = std::move(name);
    e.category = std::move(category);
    e.description = std::move(description);
    e.version = std::move(version);
    return e;
}

// Four apps of three categories and one of a category spelled differently; three installed, one
// of them with an update and one whose installed copy is newer than the source's.
App sample_app() {
    App app;
    app.apps = {
        entry("Chutiers", "Montage", "Nettoie les chutiers Avid : doublons et orphelins.", "2.0"),
        entry("Timecode", "Montage", "Calcule et convertit les timecodes."),
        entry("Proxys", "Image & médias", "Fabrique des proxys légers.", "1.5"),
        entry("Éjecteur", "Fichiers & disques", "Éjecte proprement les disques."),
        entry("Bizarre", "montage", "Rubrique mal écrite."),
    };
    // Keyed by bundle identifier, with the path and version of the installed copy. Against the
    // source, Chutiers goes from 1.0 to 2.0 and is an update, Timecode is equal, and Proxys is 2.0
    // here for 1.5 there, which is no update.
    app.installed = {
        {"com.quelbrin.Chutiers", {"/Applications/Morvane Tools/Chutiers.app", "1.0"}},
        {"com.quelbrin.Timecode", {"/Applications/Morvane Tools/Timecode.app", "1.0"}},
        {"com.quelbrin.Proxys", {"/Applications/Morvane Tools/Proxys.app", "2.0"}},
    };
    app.source_dir = "/Volumes/NEXIS/Morvane Tools";
    return app;
}

// Keeps the order of the entries, so a comparison of names also checks that filtering does not
// reorder the list.
std::vector<std::string> names(const std::vector<AppEntry>& entries) {
    std::vector<std::string> out;
    for (const AppEntry& e : entries) {
        out.push_back(e.name);
    }
    return out;
}

TEST(MainWindowModel, VisibleEntriesFollowSearchAndFilter) {
    using Kind = ListFilter::Kind;
    using Names = std::vector<std::string>;
    struct Case {
        std::string search;
        ListFilter filter;
        Names expected;
    };
    const Names everyone = {"Chutiers", "Timecode", "Proxys", "Éjecteur", "Bizarre"};
    // A search and a filter must both hold. "cal" finds Timecode by its description, "Calcule…";
    // with the Montage filter it stays, and with the filter for apps not installed the result is
    // empty, since Timecode is installed. A search of blanks alone counts as none. Categories are
    // compared exactly, unlike searches, so "montage" and "Montage" give different apps. In the
    // last case Proxys has no "e" in its name and is found by its description.
    const Case cases[] = {
        {"", {}, everyone},
        {" \t\n", {}, everyone},
        {"  chut ", {}, {"Chutiers"}},
        {"NETTOIE", {}, {"Chutiers"}},      // in the description, other case
        {"timecodes", {}, {"Timecode"}},    // in the description only
        {"ÉJECT", {}, {"Éjecteur"}},        // non-ASCII letters lower-cased too
        {"éjecte pro", {}, {"Éjecteur"}},   // a plain substring, spaces included
        {"ro", {}, {"Proxys", "Éjecteur"}}, // "Proxys", "proprement"
        {"ejecteur", {}, {"Éjecteur"}},     // accents folded on both sides
        {"EJECTE PRO", {}, {"Éjecteur"}},
        {"cafe", {}, {}},
        {"zzz", {}, {}},
        {"", {Kind::Installed, {}}, {"Chutiers", "Timecode", "Proxys"}},
        {"", {Kind::NotInstalled, {}}, {"Éjecteur", "Bizarre"}},
        {"", {Kind::Updates, {}}, {"Chutiers"}}, // Proxys' installed copy is newer
        {"", ListFilter::of_category("Montage"), {"Chutiers", "Timecode"}},
        {"", ListFilter::of_category("montage"), {"Bizarre"}},
        {"", ListFilter::of_category("Image & médias"), {"Proxys"}},
        {"", ListFilter::of_category("Station"), {}},
        {"cal", ListFilter::of_category("Montage"), {"Timecode"}},
        {"cal", {Kind::NotInstalled, {}}, {}},
        {"e", {Kind::Installed, {}}, {"Chutiers", "Timecode", "Proxys"}},
    };
    for (const Case& c : cases) {
        App app = sample_app();
        app.search = c.search;
        app.filter = c.filter;
        EXPECT_EQ(names(filter_visible_entries(app)), c.expected)
            << "search \"" << c.search << "\", category \"" << c.filter.category << "\"";
    }

    // The entries are whole copies, and an empty result is not a reason for a message.
    App app = sample_app();
    app.search = "chut";
    // The version is the source's, 2.0, and not the 1.0 of the installed copy.
    const auto visible = filter_visible_entries(app);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].bundle_id, "com.quelbrin.Chutiers");
    EXPECT_EQ(visible[0].version, "2.0");
    app.search = "zzz";
    EXPECT_EQ(central_message(app), std::nullopt);
}

TEST(MainWindowModel, SidePanelCountsIgnoreSearchAndFilter) {
    using Kind = ListFilter::Kind;
    struct Row {
        std::string label;
        ListFilter filter;
        std::size_t count;
        std::uint32_t colour;
    };
    // The assertion on the size returns from this lambda only, before an index could pass the end
    // of the shorter list; the test then goes on with its next state. Rows are compared by
    // position, so their order is part of what is checked.
    auto check = [](const App& app, const std::vector<Row>& expected) {
        const auto rows = side_panel_rows(app);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].label, expected[i].label) << i;
            EXPECT_EQ(rows[i].filter, expected[i].filter) << i;
            EXPECT_EQ(rows[i].count, expected[i].count) << expected[i].label;
            EXPECT_EQ(rows[i].count_colour, expected[i].colour) << expected[i].label;
        }
    };

    App app = sample_app();
    // A search that matches nothing and a filter on one category would change the counts if the
    // rows were made from the visible entries.
    app.search = "zzz";
    app.filter = ListFilter::of_category("Station");
    app.apps.push_back(entry("Reset", "Station", ""));
    app.apps.push_back(entry("Divers", "Autres", ""));
    // Of the 7 apps, 3 are installed and 4 are not: Éjecteur, Bizarre, Reset and Divers. The
    // category rows add up to 6 because Bizarre has none. Fichiers & disques comes before Image &
    // médias although the list has Proxys first, so the order of the rows does not follow that of
    // the apps.
    check(app, {
                   {"Toutes les apps", {Kind::All, {}}, 7, grey},
                   {"Mises à jour", {Kind::Updates, {}}, 1, amber},
                   {"Installées", {Kind::Installed, {}}, 3, grey},
                   {"À installer", {Kind::NotInstalled, {}}, 4, grey},
                   // "montage" is no category of the list: it only counts among all apps.
                   {"Montage", ListFilter::of_category("Montage"), 2, grey},
                   {"Station", ListFilter::of_category("Station"), 1, grey},
                   {"Fichiers & disques", ListFilter::of_category("Fichiers & disques"), 1, grey},
                   {"Image & médias", ListFilter::of_category("Image & médias"), 1, grey},
                   {"Autres", ListFilter::of_category("Autres"), 1, grey},
               });

    // Everything installed and up to date; categories without apps get no row.
    App current;
    current.apps = {entry("Proxys", "Image & médias", "", "1.0")};
    current.installed = {{"com.quelbrin.Proxys", {"/Applications/Proxys.app", "1.0"}}};
    // The updates row stays, and stays amber, when its count is 0.
    check(current, {
                       {"Toutes les apps", {Kind::All, {}}, 1, grey},
                       {"Mises à jour", {Kind::Updates, {}}, 0, amber},
                       {"Installées", {Kind::Installed, {}}, 1, grey},
                       {"À installer", {Kind::NotInstalled, {}}, 0, grey},
                       {"Image & médias", ListFilter::of_category("Image & médias"), 1, grey},
                   });

    // Without any app the four general rows are still there, so the panel is not empty before a
    // list arrives.
    check(App{}, {
                     {"Toutes les apps", {Kind::All, {}}, 0, grey},
                     {"Mises à jour", {Kind::Updates, {}}, 0, amber},
                     {"Installées", {Kind::Installed, {}}, 0, grey},
                     {"À installer", {Kind::NotInstalled, {}}, 0, grey},
                 });
}

TEST(MainWindowModel, CentralMessageFollowsSourceAndCatalogueState) {
    const std::string error = "Catalogue en ligne injoignable.";
    // The fields reproduce what the message depends on, along with some that must not change it: a
    // source folder while online, a catalogue error while reading a folder, and the developer
    // folder, whose presence leaves the text of an online error the same.
    struct Case {
        const char* what;
        bool online;
        bool has_apps;
        bool has_source;
        bool fetching;
        bool attempted;
        std::optional<std::string> fetch_error;
        bool dev_folder;
        std::optional<std::string> expected;
    };
    // Online, a list on screen silences even an error. Without one, a fetch in progress comes
    // before an earlier error, and a catalogue not yet attempted reads the same as one being
    // fetched; only an attempt that ended without error or apps gives the "no app" sentence. With
    // a folder, both the source and its apps are needed: apps left over without a source still
    // bring the folder message.
    const Case cases[] = {
        {"online with apps", true, true, false, false, true, error, true, std::nullopt},
        {"online, first fetch running",
         true,
         false,
         false,
         true,
         false,
         {},
         false,
         "Lecture du catalogue en ligne…"},
        {"online, never fetched",
         true,
         false,
         true,
         false,
         false,
         {},
         false,
         "Lecture du catalogue en ligne…"},
        {"online, new fetch after an error", true, false, false, true, true, error, true,
         "Lecture du catalogue en ligne…"},
        {"online, empty catalogue",
         true,
         false,
         true,
         false,
         true,
         {},
         true,
         "Aucune app en ligne pour l'instant."},
        // The settings row is on screen whenever no list came: the message points to it.
        {"online, error", true, false, true, false, true, error, false,
         error + "\n« Actualiser » pour réessayer, ou choisis un dossier Morvane Tools dans "
                 "« Source »."},
        {"online, error, developer folder", true, false, false, false, true, error, true,
         error + "\n« Actualiser » pour réessayer, ou choisis un dossier Morvane Tools dans "
                 "« Source »."},
        {"folder with apps", false, true, true, false, false, {}, false, std::nullopt},
        {"folder, empty", false, false, true, false, true, error, true, folder_message},
        {"no source", false, false, false, false, false, {}, false, folder_message},
        {"no source, stale apps", false, true, false, false, false, {}, false, folder_message},
    };
    for (const Case& c : cases) {
        App app;
        app.online = c.online;
        app.dev_folder_present = c.dev_folder;
        if (c.has_apps) {
            app.apps = {entry("Chutiers", "Montage", "")};
        }
        if (c.has_source) {
            app.source_dir = "/Volumes/NEXIS/Morvane Tools";
        }
        // The catalogue is reached only inside the callback given to with(). The attempt time is
        // left unset unless the case asks for it, which is what separates "not fetched yet" from
        // "fetched and empty".
        app.online_catalogue.with([&](OnlineCatalogue& catalogue) {
            catalogue.in_progress = c.fetching;
            if (c.attempted) {
                catalogue.last_attempt = std::chrono::steady_clock::now();
            }
            catalogue.error = c.fetch_error;
        });
        EXPECT_EQ(central_message(app), c.expected) << c.what;
    }

    // A source the administrator fixed offers no chooser to point to.
    App managed;
    // The same error as in the table, but a source set in managed shortens the advice to trying
    // again, without the part about « Source ».
    managed.online = true;
    managed.managed.source = OnlineSource{};
    managed.online_catalogue.with([&](OnlineCatalogue& catalogue) {
        catalogue.last_attempt = std::chrono::steady_clock::now();
        catalogue.error = error;
    });
    EXPECT_EQ(central_message(managed), error + "\n« Actualiser » pour réessayer.");

    // The administrator's file cannot be used: its sentence, and nothing chosen in its place.
    App broken;
    // A chosen folder source without a list would normally bring the folder message in the centre
    // and an invitation to choose a source. The administrator's error comes before the first and
    // removes the second.
    broken.source_chosen = true;
    broken.online = false;
    broken.managed.error = "Réglages de l'administrateur inutilisables (…) : JSON mal formé.";
    EXPECT_EQ(central_message(broken),
              *broken.managed.error + "\nL'administrateur de ce poste doit corriger ce fichier.");
    EXPECT_EQ(settings_invitation(broken), std::nullopt) << "no source to choose in its place";
}

TEST(MainWindowModel, TheSettingsRowIsOfferedUntilASourceGivesAList) {
    const std::string first_run =
        "Pour commencer, choisis d'où viennent les apps (« Source » : en ligne, ou un dossier "
        "« Morvane Tools » sur ce Mac, le Nexis ou une clé) et où les installer.";
    const std::string no_source = "Aucune source lisible : choisis-en une dans « Source », en "
                                  "ligne ou un dossier « Morvane Tools ».";
    // The flag for an installed app comes last with a default, so the cases that don't need it
    // leave it out.
    struct Case {
        const char* what;
        bool chosen;
        bool online;
        bool has_apps;
        bool fetch_failed;
        bool managed;
        std::optional<std::string> expected;
        bool app_installed = false;
    };
    // Until a source is chosen, the first-run text stays, even with a list on screen; installing
    // an app of that list ends it, but an installed app without a list does not. Once a source is
    // chosen, a list is enough to remove the invitation, and a later failed fetch does not bring
    // it back. Without a list, an online source is given time until its fetch reports an error,
    // while an empty folder is reported at once. A source fixed by the administrator gets no
    // invitation.
    const Case cases[] = {
        {"first run, server still answering", false, true, false, false, false, first_run},
        {"first run, list shown", false, true, true, false, false, first_run},
        {"first run, an app of the list installed", false, true, true, false, false, std::nullopt,
         true},
        {"first run, an app installed but no list", false, true, false, true, false, first_run,
         true},
        {"chosen server, list shown", true, true, true, false, false, std::nullopt},
        {"chosen server, first fetch running", true, true, false, false, false, std::nullopt},
        {"chosen server that failed", true, true, false, true, false, no_source},
        {"list shown, later fetch failed", true, true, true, true, false, std::nullopt},
        {"empty folder", true, false, false, false, false, no_source},
        {"fixed by the administrator, failed", true, true, false, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        App app;
        app.source_chosen = c.chosen;
        app.online = c.online;
        if (c.managed) {
            app.managed.source = OnlineSource{};
        }
        if (c.has_apps) {
            app.apps = {entry("Chutiers", "Montage", "")};
        }
        if (c.app_installed) {
            // The key is taken from the same entry() call as the listed app, so the two
            // identifiers match and the app counts as one of the list.
            app.installed.emplace(entry("Chutiers", "Montage", "").bundle_id,
                                  InstalledApp{"/Applications/Chutiers.app", "1.0", "Chutiers"});
        }
        // Each case has an attempt time, so the server that is still answering differs from the
        // one that failed by the error alone.
        app.online_catalogue.with([&](OnlineCatalogue& catalogue) {
            catalogue.last_attempt = std::chrono::steady_clock::now();
            if (c.fetch_failed) {
                catalogue.error = "Serveur Morvane injoignable (connexion internet ?).";
            }
        });
        EXPECT_EQ(settings_invitation(app), c.expected) << c.what;
    }
}

TEST(MainWindowModel, AnEmptySearchSaysItsQueryBounded) {
    // The second argument is the number of apps found: one result is enough for no message. The
    // query is quoted without its surrounding blanks, and a query of blanks alone says nothing
    // even with 0 results.
    App app;
    app.search = "  zzz ";
    EXPECT_EQ(empty_search_message(app, 0), "Aucune app ne correspond à « zzz ».");
    EXPECT_EQ(empty_search_message(app, 1), std::nullopt);
    app.search = " ";
    EXPECT_EQ(empty_search_message(app, 0), std::nullopt) << "no search, nothing to say";
    // A pasted page is cut on a character's boundary: 59 bytes of 'a', then 'é' across 60.
    app.search = std::string(59, 'a') + "é" + std::string(500, 'b');
    // The query is 561 bytes long. Cutting it at 60 would keep the first of the two bytes of "é",
    // so the cut goes back to 59 and the ellipsis follows the last whole character.
    EXPECT_EQ(empty_search_message(app, 0),
              "Aucune app ne correspond à « " + std::string(59, 'a') + "… ».");
}

TEST(MainWindowModel, BottomStatusShowsTheInstallFolderOrTheLastOutcome) {
    struct Case {
        std::optional<StatusLine> status;
        fs::path install_dir;
        std::string text;
        std::uint32_t colour;
    };
    // Without an outcome the folder is shown as it was given, accents and final slash included.
    // With one, its text takes the whole line and the folder is left out; the colour follows the
    // outcome's success flag and not its words.
    const Case cases[] = {
        {std::nullopt, "/Applications/Morvane Tools", "Installation : /Applications/Morvane Tools",
         grey},
        {std::nullopt, "/Users/léa/Mes outils/", "Installation : /Users/léa/Mes outils/", grey},
        {StatusLine{true, "Chutiers 2.0 installée."}, "/Applications", "Chutiers 2.0 installée.",
         green},
        {StatusLine{false, "Échec : disque plein."}, "/Applications", "Échec : disque plein.", red},
    };
    for (const Case& c : cases) {
        const StatusModel model = bottom_status(c.status, c.install_dir);
        EXPECT_EQ(model.text, c.text);
        EXPECT_EQ(model.colour, c.colour) << c.text;
    }
}

} // namespace
} // namespace morvane::ui

namespace morvane::ui {
namespace {

TEST(MainWindowModel, AnExpiredOnlineCatalogueIsReportedUnlessAnOutcomeIsShown) {
    const std::string expired = "Catalogue en ligne périmé : le serveur ne l'a pas renouvelé, des "
                                "mises à jour peuvent manquer.";
    // A fixed time handed to the functions, so that the cases can stand exactly one second on
    // either side of the expiry.
    constexpr std::int64_t now = 1'800'000'000;
    struct Case {
        const char* what;
        bool online;
        std::optional<std::int64_t> expiration;
        std::optional<StatusLine> status;
        std::optional<StatusLine> shown;
    };
    // The limit itself counts as expired: an expiry equal to now is reported, now + 1 is not. An
    // expiry of 0 is a real date long past and differs from having none. The expiry of a catalogue
    // is ignored when the source is a folder.
    const Case cases[] = {
        {"current", true, now + 1, std::nullopt, std::nullopt},
        {"no expiry given", true, std::nullopt, std::nullopt, std::nullopt},
        {"expired", true, now, std::nullopt, StatusLine{false, expired}},
        {"expired long ago", true, 0, std::nullopt, StatusLine{false, expired}},
        {"expired, an install just ended", true, now - 1, StatusLine{true, "Outil 2.0 installée."},
         StatusLine{true, "Outil 2.0 installée."}},
        {"a folder source", false, now - 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        App app;
        app.online = c.online;
        app.status = c.status;
        app.online_catalogue.with(
            [&](OnlineCatalogue& catalogue) { catalogue.expiration = c.expiration; });
        const std::optional<StatusLine> shown = shown_status(app, now);
        // Has to stop the test on a mismatch, because the lines below read c.shown as soon as a
        // line is shown.
        ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.what;
        if (shown) {
            EXPECT_EQ(shown->text, c.shown->text) << c.what;
            EXPECT_EQ(shown->ok, c.shown->ok) << c.what;
        }
        // The notice does not depend on the outcome on the bottom line: in the case of the install
        // that just ended, shown_status gives the install's text while the notice still has a
        // value. The expiry is tested for presence before it is read.
        EXPECT_EQ(expired_catalogue_notice(app, now).has_value(),
                  c.online && c.expiration && now >= *c.expiration)
            << c.what;
    }
}

// A fetch that fails while a list is shown says so on the bottom line; the list stays.
TEST(MainWindowModel, AFailedCatalogueFetchIsSaidWhileTheListStays) {
    const std::string error = "Serveur Morvane : réponse HTTP 500.";
    struct Case {
        const char* what;
        bool online;
        bool listed;
        std::optional<StatusLine> status;
        std::optional<std::string> shown;
    };
    // The error is set in every case, so what decides is the rest: it is reported only online,
    // with a list on screen and no outcome to show. Without a list, the bottom line stays empty
    // and the central message carries the error.
    const Case cases[] = {
        {"online, a list shown", true, true, std::nullopt,
         "Catalogue en ligne non relu : " + error + " La liste affichée est la dernière reçue."},
        {"no list: the centre says it", true, false, std::nullopt, std::nullopt},
        {"a folder source", false, true, std::nullopt, std::nullopt},
        {"an outcome just shown comes first", true, true, StatusLine{true, "Outil installée."},
         "Outil installée."},
    };
    for (const Case& c : cases) {
        App app;
        app.online = c.online;
        app.status = c.status;
        if (c.listed) {
            // Designated initialisers must follow the order in which the members are declared, so
            // moving name after bundle_id in AppEntry would stop this from compiling.
            app.apps.push_back(AppEntry{.name = "Outil", .bundle_id = "com.quelbrin.outil"});
        }
        app.online_catalogue.with([&](OnlineCatalogue& catalogue) { catalogue.error = error; });
        const std::optional<StatusLine> shown = shown_status(app, 0);
        // Only the text is compared; an absent line becomes an absent text, so the cases that
        // expect nothing are checked too.
        EXPECT_EQ(shown ? std::optional(shown->text) : std::nullopt, c.shown) << c.what;
    }
}

// No update leaves the plain name without a count, one takes the singular and 12 the plural.
TEST(MainWindowModel, TheTitleCountsTheUpdates) {
    EXPECT_EQ(window_title(0), "Morvane Launcher");
    EXPECT_EQ(window_title(1), "Morvane Launcher (1 mise à jour)");
    EXPECT_EQ(window_title(12), "Morvane Launcher (12 mises à jour)");
}

} // namespace
} // namespace morvane::ui
