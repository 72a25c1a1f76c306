/*
 * Exercises the search for installed apps and their comparison with catalogue entries. The fixture
 * tests lay fake bundles in the scanned folders, run the scan, and read back a map from bundle
 * identifier to path and version. Folder order carries through everything: it is the order of the
 * scan list and it settles which copy of an app is kept. The last test needs no disk, since it
 * passes a literal map to the status functions.
 */
#include "app/paths.h"
#include "base/system_folders.h"
#include "catalogue/installed.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"

namespace morvane {
namespace {

using testing::FakeBundle;

// Both strings are taken by value and moved in; the fixture's other fields keep their defaults.
FakeBundle app(std::string bundle_id, std::string version) {
    FakeBundle fixture;
    fixture.bundle_id = std::move(bundle_id);
    fixture.short_version = std::move(version);
    return fixture;
}

class InstalledTest : public testing::IsolatedTest {
  protected:
    // Only builds the path. The folder does not exist until a test puts something there, which
    // lets one test plant a link in its place.
    fs::path install_dir() const { return root() / "Mes outils"; }
};

TEST_F(InstalledTest, ScanFoldersComeInOrderWithoutRepeats) {
    // This order is also the precedence between copies of one app, so changing it changes which
    // copy a scan reports.
    const std::vector<fs::path> all = {install_dir(), default_install_dir(), personal_suite_dir(),
                                       applications_dir(), home_applications_dir()};
    EXPECT_EQ(installed_scan_folders(install_dir(), RunScope::user()), all);

    // The same folder written differently is still the same folder; the first spelling stays.
    const fs::path spellings[] = {default_install_dir() / "",
                                  fs::path(applications_dir().native() + "//Morvane Tools"),
                                  applications_dir() / "." / ""};
    for (const fs::path& spelling : spellings) {
        const auto folders = installed_scan_folders(spelling, RunScope::user());
        // Each spelling names a folder already in the list of five, so one entry drops out and
        // four remain.
        ASSERT_EQ(folders.size(), 4u) << spelling;
        // Path equality compares elements, and a trailing slash adds an empty one, so a tidied
        // first or third spelling would fail here. The third names the applications folder, which
        // thus moves from fourth place to first.
        EXPECT_EQ(folders.front(), spelling);
    }
}

TEST_F(InstalledTest, FindsAppsInEveryFolderAndTheEarliestFolderWins) {
    // One identifier goes into four folders. The highest version, 3.0, lies in the last folder
    // scanned and is also created last, so finding 2.0 shows that neither version nor age decides,
    // only folder order.
    testing::make_fake_bundle(applications_dir(), "Outil.app", app("com.quelbrin.outil", "1.0"));
    testing::make_fake_bundle(default_install_dir(), "Outil.app", app("com.quelbrin.outil", "1.5"));
    const fs::path managed =
        testing::make_fake_bundle(install_dir(), "Outil.app", app("com.quelbrin.outil", "2.0"));
    // The map is keyed by identifier, not by folder name.
    testing::make_fake_bundle(home_applications_dir(), "Renomme.app",
                              app("com.quelbrin.outil", "3.0"));

    const fs::path in_default =
        testing::make_fake_bundle(default_install_dir(), "Banc.app", app("com.quelbrin.banc", "1"));
    const fs::path personal = testing::make_fake_bundle(personal_suite_dir(), "Perso.app",
                                                        app("com.quelbrin.perso", "2"));
    // The personal folder comes before this one, so version 2 is kept over 9.
    testing::make_fake_bundle(applications_dir(), "Perso.app", app("com.quelbrin.perso", "9"));
    const fs::path in_apps =
        testing::make_fake_bundle(applications_dir(), "Sys.app", app("com.quelbrin.sys", "3"));
    // An empty version does not keep a bundle out of the map.
    const fs::path in_home = testing::make_fake_bundle(home_applications_dir(), "Home.app",
                                                       app("com.quelbrin.home", ""));

    const InstalledMap found = scan_installed_apps(install_dir(), RunScope::user());
    // Nine bundles were made but they share five identifiers: four copies of one, two of another,
    // and three single ones.
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found.at("com.quelbrin.outil").path, managed);
    EXPECT_EQ(found.at("com.quelbrin.outil").version, "2.0");
    EXPECT_EQ(found.at("com.quelbrin.banc").path, in_default);
    EXPECT_EQ(found.at("com.quelbrin.perso").path, personal);
    EXPECT_EQ(found.at("com.quelbrin.perso").version, "2");
    EXPECT_EQ(found.at("com.quelbrin.sys").path, in_apps);
    EXPECT_EQ(found.at("com.quelbrin.home").path, in_home);

    // Without its own folder in the scan, the default folder's copy comes first.
    EXPECT_EQ(scan_installed_apps(default_install_dir(), RunScope::user())
                  .at("com.quelbrin.outil")
                  .version,
              "1.5");
}

// Eleven candidates are laid out and each one but the first breaks a rule, so a scan that relaxes
// a rule finds more than one app.
TEST_F(InstalledTest, OnlyMakerBundlesLyingDirectlyInsideCount) {
    const fs::path good =
        testing::make_fake_bundle(install_dir(), "Bon.app", app("com.quelbrin.bon", "1"));
    testing::make_fake_bundle(install_dir(), "Autre.app", app("com.autre.outil", "1"));
    // Begins with the same letters as the accepted prefix but lacks the dot after them; a prefix
    // test without that dot would let it in.
    testing::make_fake_bundle(install_dir(), "Presque.app", app("com.quelbrinx.outil", "1"));
    // The prefix alone, with no app name after it, is not enough.
    testing::make_fake_bundle(install_dir(), "Court.app", app("com.quelbrin", "1"));
    testing::make_fake_bundle(install_dir(), "Majuscule.app", app("COM.QUELBRIN.MAJ", "1"));
    // The extension is matched by case too, although the identifier here is a good one.
    testing::make_fake_bundle(install_dir(), "Outil.APP", app("com.quelbrin.upper", "1"));
    testing::make_fake_bundle(install_dir(), "Sans extension", app("com.quelbrin.nue", "1"));
    testing::make_fake_bundle(install_dir() / "Sous-dossier", "Dedans.app",
                              app("com.quelbrin.dedans", "1"));
    // A bundle nested inside another one must not be reported as an app of its own.
    testing::make_fake_bundle(install_dir() / "Cache.app" / "Contents", "Interne.app",
                              app("com.quelbrin.interne", "1"));
    testing::write_text(install_dir() / "Fichier.app", "pas un dossier");
    // An unreadable property list drops this bundle alone; the scan still returns the good one.
    testing::write_info_plist(install_dir() / "Casse.app", "pas une plist");

    const InstalledMap found = scan_installed_apps(install_dir(), RunScope::user());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at("com.quelbrin.bon").path, good);
}

TEST_F(InstalledTest, FoldersThatCannotBeListedAreSkipped) {
    // Root lists any folder whatever its mode, so the install folder is a link to itself and the
    // default folder a plain file: neither can be opened as a folder by anyone.
    fs::create_directories(root());
    // Following the link leads back to itself, so opening it fails with an error other than "not
    // found".
    fs::create_symlink(install_dir(), install_dir());
    testing::write_text(default_install_dir(), "pas un dossier");
    const fs::path found_app =
        testing::make_fake_bundle(applications_dir(), "Sys.app", app("com.quelbrin.sys", "3"));

    InstalledMap found = scan_installed_apps(install_dir(), RunScope::user());
    // The two bad folders come first in the order, so finding this app proves the scan carries on
    // past them.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at("com.quelbrin.sys").path, found_app);

    // A folder that does not exist is passed over in the same way, and the app in the applications
    // folder is still found.
    EXPECT_TRUE(scan_installed_apps(root() / "absent", RunScope::user()).size() == 1u);
}

TEST(AppStatus, UpdateOnlyWhenInstalledAndOlder) {
    const InstalledMap installed = {
        {"com.quelbrin.a", {"/Applications/Morvane Tools/A.app", "1.9"}},
        {"com.quelbrin.b", {"/Applications/Morvane Tools/B.app", "2.0"}},
        {"com.quelbrin.c", {"/Applications/Morvane Tools/C.app", "3.1"}},
    };
    struct Case {
        std::string bundle_id;
        std::string version;
        bool installed;
        bool update;
    };
    // The first row needs versions compared number by number: 10 is above 9, whereas as text
    // "1.10" sorts before "1.9" and the update would be missed.
    const Case cases[] = {
        {"com.quelbrin.a", "1.10", true, true},
        {"com.quelbrin.b", "2.0", true, false},
        {"com.quelbrin.c", "3.0", true, false}, // installed copy is newer: no downgrade
        {"com.quelbrin.d", "9.0", false, false},
        {"com.quelbrin.A", "9.0", false, false}, // identifiers match exactly
    };
    std::vector<AppEntry> entries;
    for (const Case& c : cases) {
        AppEntry entry;
        entry.name = c.bundle_id;
        entry.bundle_id = c.bundle_id;
        entry.version = c.version;
        entries.push_back(entry);

        const AppStatus status = app_status(entry, installed);
        EXPECT_EQ(status.installed != nullptr, c.installed) << c.bundle_id;
        EXPECT_EQ(status.update_available, c.update) << c.bundle_id;
        // The check above does not stop the test on failure, so the pointer is tested before it is
        // followed.
        if (status.installed) {
            EXPECT_EQ(status.installed->path, installed.at(c.bundle_id).path);
        }
        // With nothing installed, no version however high counts as an update.
        const AppStatus none = app_status(entry, {});
        EXPECT_FALSE(none.installed);
        EXPECT_FALSE(none.update_available);
    }

    AppEntry second_update;
    second_update.bundle_id = "com.quelbrin.b";
    second_update.version = "2.0.1";
    second_update.description = "copiee telle quelle";
    // Placed first, ahead of the entry for 1.10, so the result below can show that list order is
    // kept: b comes before a, which sorting by identifier would reverse. The older entry for b, at
    // 2.0, equals the installed copy and stays out.
    entries.insert(entries.begin(), second_update);
    const auto updatable = updatable_entries(entries, installed);
    ASSERT_EQ(updatable.size(), 2u);
    EXPECT_EQ(updatable[0].bundle_id, "com.quelbrin.b");
    EXPECT_EQ(updatable[0].description, "copiee telle quelle");
    EXPECT_EQ(updatable[1].bundle_id, "com.quelbrin.a");
    EXPECT_TRUE(updatable_entries(entries, {}).empty());
}

} // namespace
} // namespace morvane
