/*
 * Checks where the list of apps comes from: a folder of ".app" bundles, with an optional
 * catalogue.json laid over the built-in table, or the catalogue fetched from the server. Most
 * tests arrange folders or an online catalogue, set the mode on one App object, call
 * refresh_entries and inspect the entries it leaves there. The others go through discover_sources,
 * change_source_to_folder, change_source_to_online and refresh_everything, which find or switch
 * sources and, when they switch or refresh, also clear the cached icons. In both modes a refresh
 * scans the install folder as well.
 */
#include "app/paths.h"
#include "app/settings.h"
#include "app/window/catalogue_actions.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/sources.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"
#include "support/unreadable_files.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {
namespace {

using testing::FakeBundle;

// Sets only what the tests tell apart; the other fields keep the defaults of FakeBundle, such as
// the executable "Outil" checked further down.
FakeBundle with_id(std::string bundle_id, std::string version = "1.0") {
    FakeBundle fixture;
    fixture.bundle_id = std::move(bundle_id);
    fixture.short_version = std::move(version);
    return fixture;
}

// Keeps the order of the entries, so one comparison checks both which apps are listed and how they
// are sorted.
std::vector<std::string> names(const std::vector<AppEntry>& entries) {
    std::vector<std::string> out;
    for (const AppEntry& entry : entries) {
        out.push_back(entry.name);
    }
    return out;
}

// Throws when the name is missing, so the test fails with that name instead of using a reference
// to nothing. The reference points into the given vector and lasts only until the list is next
// refreshed or cleared.
const AppEntry& entry_named(const std::vector<AppEntry>& entries, std::string_view name) {
    for (const AppEntry& entry : entries) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::runtime_error("no entry named " + std::string(name));
}

// Setting online, even to an empty OnlineFiles, is what marks an entry as the server's; entries
// read from a folder leave it unset.
AppEntry online_entry(std::string name, std::string bundle_id) {
    AppEntry entry;
    entry.name = std::move(name);
    entry.bundle_id = std::move(bundle_id);
    entry.version = "2.0";
    entry.category = std::string(category_station);
    entry.online = OnlineFiles{};
    return entry;
}

class SourcesTest : public testing::IsolatedTest {
  protected:
    // The base class is constructed first, so root() can already be used here. The install folder
    // is placed below it so that scans see only what a test puts there.
    SourcesTest() { app.install_dir = root() / "Installées"; }

    // Only builds the path and creates nothing. The suite folder sits one level below the volume,
    // so its parent_path() is the volume itself, which one test removes to act out an unmount.
    fs::path folder(std::string_view volume) const {
        return root() / std::string(volume) / std::string(suite_folder_name);
    }

    // Points the app at `source` in folder mode.
    void use_folder(const fs::path& source) {
        app.online = false;
        app.source_dir = source;
    }

    // Shared by the helpers and the test body, and new for each test, since the framework builds a
    // fixture object per test.
    App app;
};

// A volume counts only when it holds a directory of the suite's name at its top level. The decoys
// are a volume without it, one where that name is a plain file, and a plain file lying among the
// volumes.
TEST_F(SourcesTest, DiscoveryFindsTheDeveloperFolderThenEachVolumesSuiteFolder) {
    EXPECT_TRUE(discover_sources(RunScope::user()).empty()); // no "/Volumes" at all

    fs::create_directories(volumes_dir() / "NEXIS" / suite_folder_name);
    fs::create_directories(volumes_dir() / "Sans dossier" / "Autre chose");
    testing::write_text(volumes_dir() / "Fichier" / suite_folder_name, "pas un dossier");
    fs::create_directories(volumes_dir() / "Clé USB" / suite_folder_name);
    testing::write_text(volumes_dir() / "Un fichier à la racine", "");

    // The volumes keep the order the system lists them in.
    std::vector<fs::path> volumes;
    // The order in which a directory is listed is unspecified, so the expected order is taken from
    // the same kind of listing instead of being written down.
    for (const auto& volume : fs::directory_iterator(volumes_dir())) {
        const std::string name = volume.path().filename().string();
        if (name == "NEXIS" || name == "Clé USB") {
            volumes.push_back(volume.path() / suite_folder_name);
        }
    }
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(discover_sources(RunScope::user()), volumes);

    // Created last but expected first: the developer folder's place does not depend on when it
    // appeared.
    fs::create_directories(developer_source_dir());
    std::vector<fs::path> with_developer = {developer_source_dir()};
    with_developer.insert(with_developer.end(), volumes.begin(), volumes.end());
    EXPECT_EQ(discover_sources(RunScope::user()), with_developer);
}

// Sorting ignores the case of ASCII letters: by raw bytes "Banc" (0x42) would come before
// "aiguille" (0x61), but lower-cased it comes after. "Banc" precedes "Banc copie" because it is a
// prefix of it.
TEST_F(SourcesTest, FolderRefreshListsReadableBundlesSortedAndScansInstalledApps) {
    const fs::path source = folder("Source");
    const fs::path zebre =
        testing::make_fake_bundle(source, "zèbre.app", with_id("com.quelbrin.zebre", "3.1"));
    testing::make_fake_bundle(source, "Banc.app", with_id("com.quelbrin.banc"));
    testing::make_fake_bundle(source, "aiguille.app", with_id("com.quelbrin.aiguille"));
    // No maker prefix is required of the source's bundles.
    testing::make_fake_bundle(source, "Étranger.app", with_id("org.ailleurs.outil"));
    // Two copies of one app under different names both stay.
    testing::make_fake_bundle(source, "Banc copie.app", with_id("com.quelbrin.banc"));

    // None of these is a readable ".app" bundle lying directly in the folder.
    testing::make_fake_bundle(source, "Majuscules.APP", with_id("com.quelbrin.majuscules"));
    testing::make_fake_bundle(source, "Sans extension", with_id("com.quelbrin.nu"));
    testing::make_fake_bundle(source / "Sous-dossier", "Dedans.app",
                              with_id("com.quelbrin.dedans"));
    testing::write_text(source / "Fichier.app", "pas un dossier");
    testing::write_text(source / "Notes.txt", "");
    testing::write_info_plist(source / "Casse.app", "pas une plist");
    testing::make_fake_bundle(source, "SansId.app", with_id(""));
    // Replaces the file just made with a well-formed plist that has no identifier key at all, so
    // the bundle is left out for lacking an identifier and not for being unreadable.
    testing::write_info_plist(source / "SansId.app", "<?xml version=\"1.0\"?><plist><dict>"
                                                     "<key>CFBundleName</key><string>x</string>"
                                                     "</dict></plist>");

    // Older than the source's copy and in another folder, so a mix-up between the installed app
    // and the one on offer would show.
    const fs::path installed =
        testing::make_fake_bundle(app.install_dir, "Banc.app", with_id("com.quelbrin.banc", "0.9"));
    // A leftover from an earlier list: the refresh must replace the entries, not add to them.
    app.apps = {online_entry("Ancienne", "com.quelbrin.ancienne")};

    use_folder(source);
    // An invented time, passed in so that the times recorded by the refresh can be compared
    // exactly.
    const Clock::time_point now = Clock::time_point() + std::chrono::hours(5);
    refresh_entries(app, now);

    // Sorted by lower-cased name, byte by byte: "é" (0xC3…) comes after every ASCII letter.
    EXPECT_EQ(names(app.apps),
              (std::vector<std::string>{"aiguille", "Banc", "Banc copie", "zèbre", "Étranger"}));
    const AppEntry& entry = entry_named(app.apps, "zèbre");
    EXPECT_EQ(entry.bundle_id, "com.quelbrin.zebre");
    EXPECT_EQ(entry.version, "3.1");
    EXPECT_EQ(entry.executable, "Outil");
    EXPECT_EQ(entry.app_path, zebre);
    EXPECT_EQ(entry.category, "Autres");
    EXPECT_EQ(entry.description, "");
    EXPECT_FALSE(entry.online);

    ASSERT_EQ(app.installed.size(), 1u);
    EXPECT_EQ(app.installed.at("com.quelbrin.banc").path, installed);
    EXPECT_EQ(app.last_refresh, now);
    EXPECT_EQ(app.last_installed_scan, now);
}

// An app named in the overlay takes all its values from there: what the overlay leaves out or
// gives with a wrong type becomes the default, and the table is not consulted. Only an app the
// overlay does not name gets the table's values.
TEST_F(SourcesTest, CatalogueOverlayWinsOverTheBuiltinTable) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Timecode.app", with_id("com.quelbrin.timecode"));
    testing::make_fake_bundle(source, "Proxys.app", with_id("com.quelbrin.proxys"));
    testing::make_fake_bundle(source, "Chutiers.app", with_id("com.quelbrin.chutiers"));
    testing::make_fake_bundle(source, "Inconnue.app", with_id("com.quelbrin.inconnue"));
    testing::make_fake_bundle(source, "Absente.app", with_id("com.quelbrin.absente"));
    testing::make_fake_bundle(source, "Marqueurs.app", with_id("com.quelbrin.marqueurs"));
    // The last three elements have no usable bundle identifier and must be skipped without
    // spoiling the others. "nom" has no effect: the app keeps the name of its bundle, "Inconnue".
    testing::write_text(source / "catalogue.json", R"({"apps": [
        {"bundle": "com.quelbrin.timecode", "rubrique": "Montage", "description": "Premier"},
        {"bundle": "com.quelbrin.timecode", "rubrique": "Station", "description": "Remplacée"},
        {"bundle": "com.quelbrin.proxys", "rubrique": "Montage", "nouveautes": "Export ProRes.\n"},
        {"bundle": "com.quelbrin.chutiers", "rubrique": 3, "description": null, "nouveautes": 3},
        {"bundle": "com.quelbrin.inconnue", "nom": "Autre nom", "description": "Décrite"},
        {"bundle": 12, "rubrique": "Station"},
        {"rubrique": "Station", "description": "sans bundle"},
        "pas un objet"
    ]})");

    use_folder(source);
    refresh_entries(app);

    // Read from the table itself, so rewording a description there does not break this test.
    const std::string marqueurs_table(
        builtin_app_info("com.quelbrin.marqueurs").value().description);
    struct Expected {
        std::string name;
        std::string category;
        std::string description;
    };
    const Expected expected[] = {
        {"Timecode", "Station", "Remplacée"}, // the later element replaces the earlier one
        {"Proxys", "Montage", ""},
        {"Chutiers", "Autres", ""}, // wrong JSON types fall back to the defaults, not the table
        {"Inconnue", "Autres", "Décrite"},
        {"Absente", "Autres", ""},
        {"Marqueurs", "Montage", marqueurs_table}, // not in the overlay: the table's values
    };
    ASSERT_EQ(app.apps.size(), std::size(expected));
    for (const Expected& e : expected) {
        const AppEntry& entry = entry_named(app.apps, e.name);
        EXPECT_EQ(entry.category, e.category) << e.name;
        EXPECT_EQ(entry.description, e.description) << e.name;
    }
    // The newline that ends the text in the catalogue is trimmed.
    EXPECT_EQ(entry_named(app.apps, "Proxys").whats_new, "Export ProRes.");
    EXPECT_EQ(entry_named(app.apps, "Chutiers").whats_new, "");
}

// A catalogue is used whole or not at all, and a bad one never hides the apps.
TEST_F(SourcesTest, UnusableCatalogueStillListsAppsWithTableValues) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Timecode.app", with_id("com.quelbrin.timecode"));
    testing::make_fake_bundle(source, "Inconnue.app", with_id("com.quelbrin.inconnue"));
    const std::string table_description(
        builtin_app_info("com.quelbrin.timecode").value().description);
    use_folder(source);

    // In order: JSON cut short, a byte that is not UTF-8, "apps" as an object instead of an array,
    // an array at the top level, and an empty file. Several of them plainly say "Station", so a
    // reader that kept what it could would give Timecode that category instead of the table's
    // "Montage".
    const std::string contents[] = {
        R"({"apps": [{"bundle": "com.quelbrin.timecode", "rubrique": "Station")",
        "{\"apps\": [{\"bundle\": \"com.quelbrin.timecode\", \"rubrique\": \"St\xff\"}]}",
        R"({"apps": {"bundle": "com.quelbrin.timecode", "rubrique": "Station"}})",
        R"([{"bundle": "com.quelbrin.timecode", "rubrique": "Station"}])",
        "",
    };
    for (const std::string& content : contents) {
        testing::write_text(source / "catalogue.json", content);
        refresh_entries(app);
        // Must hold before the checks by position: sorted, Inconnue is at 0 and Timecode at 1.
        ASSERT_EQ(names(app.apps), (std::vector<std::string>{"Inconnue", "Timecode"})) << content;
        EXPECT_EQ(app.apps[1].category, "Montage") << content;
        EXPECT_EQ(app.apps[1].description, table_description) << content;
        EXPECT_EQ(app.apps[0].category, "Autres") << content;
    }
}

TEST_F(SourcesTest, CatalogueThatIsNoPlainFileOrTooLargeIsNotRead) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Timecode.app", with_id("com.quelbrin.timecode"));
    const fs::path catalogue = source / "catalogue.json";
    use_folder(source);
    // Would make Timecode a "Station" app, were it read.
    const std::string overlay =
        R"({"apps": [{"bundle": "com.quelbrin.timecode", "rubrique": "Station"}], "remplissage": ")";

    // The overlay ends inside an open string, closed here after the padding. The padding alone is
    // as long as the bound, so the whole text exceeds it while staying valid JSON: only its size
    // can be the reason to refuse it.
    for (const auto& file :
         testing::unreadable_files(overlay + std::string(max_source_catalogue_size, ' ') + "\"}")) {
        // Frees the name for the next kind of file, which may not be a regular one.
        fs::remove(catalogue);
        file.make(catalogue);
        // Opening some kinds of file, such as a pipe nobody writes to, can block for good, and a
        // refresh must not hang on one.
        EXPECT_TRUE(testing::returns_without_waiting(catalogue, [&] { refresh_entries(app); }))
            << file.what;
        ASSERT_EQ(names(app.apps), std::vector<std::string>{"Timecode"}) << file.what;
        EXPECT_EQ(app.apps[0].category, "Montage") << file.what; // the built-in table's
    }

    // The same overlay within the bound is read.
    testing::write_text(catalogue, overlay + "\"}");
    refresh_entries(app);
    EXPECT_EQ(app.apps.at(0).category, "Station");
}

TEST_F(SourcesTest, NoSourceOrAVanishedFolderGivesAnEmptyList) {
    const fs::path source = folder("Clé");
    testing::make_fake_bundle(source, "Outil.app");
    // Saved so that the test can show later that a refresh leaves the stored choice alone when the
    // folder has gone.
    write_source_setting(source);

    // With no source chosen the old entries must go, not linger.
    app.source_dir.reset();
    app.apps = {online_entry("Ancienne", "com.quelbrin.ancienne")};
    refresh_entries(app);
    EXPECT_TRUE(app.apps.empty());

    use_folder(source);
    refresh_entries(app);
    ASSERT_EQ(app.apps.size(), 1u);

    // The volume is unmounted: the list empties, the choice stays, and comes back with it.
    fs::remove_all(source.parent_path());
    const Clock::time_point now = Clock::time_point() + std::chrono::hours(9);
    refresh_entries(app, now);
    EXPECT_TRUE(app.apps.empty());
    EXPECT_EQ(app.source_dir, source);
    EXPECT_EQ(testing::read_text(source_txt_path()), path_text(source));
    // A refresh that finds no folder still counts as one, and its time is recorded.
    EXPECT_EQ(app.last_refresh, now);

    testing::make_fake_bundle(source, "Outil.app");
    refresh_entries(app);
    EXPECT_EQ(app.apps.size(), 1u);
}

// The folder stays set and holds an app, so its absence from the list shows that online mode does
// not look there. The installed apps are scanned all the same.
TEST_F(SourcesTest, OnlineRefreshCopiesTheCatalogueAndIgnoresTheFolder) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Locale.app", with_id("com.quelbrin.locale"));
    const fs::path installed =
        testing::make_fake_bundle(app.install_dir, "Serveur.app", with_id("com.quelbrin.serveur"));
    use_folder(source);
    // Must follow use_folder, which switches online off.
    app.online = true;
    app.online_catalogue.with([](OnlineCatalogue& catalogue) {
        catalogue.entries = {online_entry("Alpha", "com.quelbrin.alpha"),
                             online_entry("Serveur", "com.quelbrin.serveur")};
        catalogue.last_attempt = Clock::now(); // a fetch has just ended: none is due
    });

    const Clock::time_point now = Clock::time_point() + std::chrono::hours(3);
    refresh_entries(app, now);

    EXPECT_EQ(names(app.apps), (std::vector<std::string>{"Alpha", "Serveur"}));
    EXPECT_TRUE(app.apps[0].online);
    EXPECT_EQ(app.installed.at("com.quelbrin.serveur").path, installed);
    EXPECT_EQ(app.last_installed_scan, now);
    EXPECT_FALSE(app.online_catalogue.with([](const OnlineCatalogue& c) { return c.in_progress; }));
}

// Changing the source saves it, leaves online mode, clears the icon textures and lists the new
// folder at once. A folder not yet known goes to the end of the sources.
TEST_F(SourcesTest, ChangingToAFolderSavesItAddsItOnceAndListsIt) {
    const fs::path first = folder("NEXIS");
    const fs::path second = folder("Clé");
    testing::make_fake_bundle(first, "Premier.app", with_id("com.quelbrin.premier"));
    testing::make_fake_bundle(second, "Second.app", with_id("com.quelbrin.second"));
    app.sources = {first};
    app.online = true;
    app.icon_textures["com.quelbrin.premier"] = IconTexture{7, 64, 64};

    change_source_to_folder(app, second);
    EXPECT_EQ(testing::read_text(source_txt_path()), path_text(second));
    EXPECT_FALSE(app.online);
    EXPECT_EQ(app.source_dir, second);
    EXPECT_EQ(app.sources, (std::vector<fs::path>{first, second}));
    EXPECT_TRUE(app.icon_textures.empty());
    EXPECT_EQ(names(app.apps), std::vector<std::string>{"Second"});

    // Other spellings of known folders are not added again.
    const fs::path spellings[] = {first / "", fs::path(second.native() + "//"), second};
    for (const fs::path& spelling : spellings) {
        // Put back on each round, so that every change is seen to clear it, even one to the folder
        // already in use.
        app.icon_textures["x"] = IconTexture{1, 1, 1};
        change_source_to_folder(app, spelling);
        EXPECT_EQ(app.sources, (std::vector<fs::path>{first, second})) << spelling;
        // Paths with and without a trailing slash compare unequal, so this shows that the spelling
        // is kept as given although the list of sources treats it as a known folder.
        EXPECT_EQ(app.source_dir, spelling);
        EXPECT_TRUE(app.icon_textures.empty()) << spelling;
        EXPECT_EQ(app.apps.size(), 1u) << spelling;
    }
    // The last spelling tried was the plain one, so that is what the settings file now holds.
    EXPECT_EQ(read_startup_settings({}, RunScope::user()).source_dir, second);
}

TEST_F(SourcesTest, ChangingToOnlineSavesTheMarkerOnlyWhenInFolderMode) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Locale.app", with_id("com.quelbrin.locale"));
    use_folder(source);
    app.icon_textures["com.quelbrin.locale"] = IconTexture{7, 64, 64};
    app.online_catalogue.with([](OnlineCatalogue& catalogue) {
        catalogue.entries = {online_entry("Serveur", "com.quelbrin.serveur")};
        catalogue.in_progress = true; // a fetch already runs: no other one starts
    });

    change_source_to_online(app);
    EXPECT_EQ(testing::read_text(source_txt_path()), "en-ligne");
    EXPECT_TRUE(app.online);
    // The folder is remembered while online, ready for a return to folder mode.
    EXPECT_EQ(app.source_dir, source);
    EXPECT_TRUE(app.icon_textures.empty());
    EXPECT_EQ(names(app.apps), std::vector<std::string>{"Serveur"});

    // Already online: nothing is saved, cleared or listed again.
    write_source_setting(source);
    // Together with the folder just written to the settings file, this leaves three traces that a
    // second full switch would change: the file would hold the marker, the texture would be gone
    // and the cleared list would be filled again.
    app.icon_textures["com.quelbrin.serveur"] = IconTexture{8, 64, 64};
    app.apps.clear();
    change_source_to_online(app);
    EXPECT_EQ(testing::read_text(source_txt_path()), path_text(source));
    EXPECT_EQ(app.icon_textures.size(), 1u);
    EXPECT_TRUE(app.apps.empty());
}

TEST_F(SourcesTest, RefreshEverythingRediscoversSourcesAndForgetsIcons) {
    const fs::path source = folder("Source");
    testing::make_fake_bundle(source, "Outil.app");
    use_folder(source);
    // This folder is neither the developer folder nor on a volume, so rediscovery drops it from
    // the sources, although it remains the one in use.
    app.sources = {source};
    app.icon_textures["com.quelbrin.outil"] = IconTexture{7, 64, 64};
    // A path that nothing else would produce, so finding it after the refresh would mean that the
    // old map was kept.
    app.icon_paths.with([&](IconMap& icons) { icons["com.quelbrin.outil"] = root() / "o.png"; });

    fs::create_directories(developer_source_dir());
    fs::create_directories(volumes_dir() / "NEXIS" / suite_folder_name);

    refresh_everything(app);
    EXPECT_EQ(app.sources, (std::vector<fs::path>{developer_source_dir(),
                                                  volumes_dir() / "NEXIS" / suite_folder_name}));
    EXPECT_TRUE(app.icon_textures.empty());
    EXPECT_EQ(app.source_dir, source); // the chosen folder stays the source
    EXPECT_EQ(names(app.apps), std::vector<std::string>{"Outil"});
    // Icon work started by the refresh may already have put icons back; the stale one is gone.
    EXPECT_TRUE(app.icon_paths.with([&](const IconMap& icons) {
        const auto found = icons.find("com.quelbrin.outil");
        return found == icons.end() || found->second != root() / "o.png";
    }));
}

} // namespace
} // namespace morvane
