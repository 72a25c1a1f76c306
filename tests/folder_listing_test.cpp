/*
 * Mounts small FUSE volumes whose listing fails partway and checks that folder reading, and the
 * scans built on it, still return what can be read. The first test calls list_folder directly,
 * with a passing error and with a lasting one. The second puts the same passing error under the
 * source scan, the install scan and the search for sources, adding an entry with no readable
 * status for the first two. Each volume lives in its own block, so it is gone before the next one
 * is mounted.
 */
#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "base/folder_listing.h"
#include "base/system_folders.h"
#include "catalogue/installed.h"
#include "catalogue/sources.h"
#include "support/fake_bundle.h"
#include "support/flaky_volume.h"
#include "support/isolated_test.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morvane {
namespace {

using testing::FlakyVolume;

class FolderListingTest : public testing::IsolatedTest {
  protected:
    // Bundles on the local disk, and the volume's entries: a link to each, with an entry whose
    // status fails in their midst.
    std::vector<FlakyVolume::Entry> bundles_behind_links(const std::vector<std::string>& names) {
        std::vector<FlakyVolume::Entry> entries;
        for (const std::string& name : names) {
            if (name == "Cassé.app") {
                // An empty target makes this the entry whose status fails, so no bundle is built
                // for it.
                entries.push_back({name, {}});
                continue;
            }
            testing::FakeBundle bundle;
            // Dropping the four characters of ".app" turns "Alpha.app" into "com.quelbrin.Alpha",
            // the id the install scan is checked against.
            bundle.bundle_id = "com.quelbrin." + name.substr(0, name.size() - 4);
            entries.push_back({name, testing::make_fake_bundle(root() / "disque", name, bundle)});
        }
        return entries;
    }
};

TEST_F(FolderListingTest, AFailedReadOfTheListingIsTriedAgain) {
    const std::vector<FlakyVolume::Entry> entries = {
        {"a", "/"}, {"b", "/"}, {"c", "/"}, {"d", "/"}, {"e", "/"}};
    const fs::path mount_point = root() / "volume";

    // Fails once, after the first two entries: nothing is lost.
    {
        FlakyVolume volume(mount_point, entries, {.at = 2, .count = 1});
        if (!volume.mounted()) {
            GTEST_SKIP() << "this machine lets no test mount a FUSE file system";
        }
        EXPECT_EQ(list_folder(mount_point), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        // Without this count the test would also pass if the error had never been met.
        EXPECT_EQ(volume.failed_reads(), 1);
    }
    // Fails for good: the listing ends with what it read, instead of asking for ever.
    {
        FlakyVolume volume(mount_point, entries, {.at = 2, .count = 1000});
        // Only the first mount may skip the test: once it has worked, a later one that doesn't is
        // a failure.
        ASSERT_TRUE(volume.mounted());
        EXPECT_EQ(list_folder(mount_point), (std::vector<std::string>{"a", "b"}));
        // The bound leaves the number of retries free, yet stays far below the 1000 failures on
        // offer, so giving up must come from the reader.
        EXPECT_LT(volume.failed_reads(), 10);
    }

    // A missing folder and a plain file both give an empty list, not an exception.
    EXPECT_TRUE(list_folder(root() / "absent").empty());
    testing::write_text(root() / "fichier", "pas un dossier");
    EXPECT_TRUE(list_folder(root() / "fichier").empty());
}

TEST_F(FolderListingTest, ScansGoOnAfterAListingErrorOrAnEntryThatCannotBeRead) {
    const std::vector<std::string> listed = {"Alpha.app", "Beta.app", "Cassé.app", "Gamma.app",
                                             "Delta.app"};
    // Delta comes before Gamma here but after it in the listing, so the comparison also checks
    // that entries end up sorted by name.
    const std::vector<std::string> readable = {"Alpha", "Beta", "Delta", "Gamma"};
    // The error falls after Alpha and Beta, so Gamma and Delta are found only if reading resumes
    // and also gets past Cassé.
    const FlakyVolume::Failures failing_after_two = {.at = 2, .count = 1};

    // The source folder on a flaky volume.
    {
        FlakyVolume volume(root() / "NEXIS", bundles_behind_links(listed), failing_after_two);
        if (!volume.mounted()) {
            GTEST_SKIP() << "this machine lets no test mount a FUSE file system";
        }
        App app;
        app.online = false;
        app.source_dir = root() / "NEXIS";
        app.install_dir = root() / "Installées";
        app.icon_extraction_running.with([](bool& running) { running = true; }); // no icon work
        refresh_entries(app);
        std::vector<std::string> names;
        for (const AppEntry& entry : app.apps) {
            names.push_back(entry.name);
        }
        EXPECT_EQ(names, readable);
        EXPECT_EQ(volume.failed_reads(), 1);
    }
    // The next block builds the same bundles at the same paths, so it starts from an empty folder.
    fs::remove_all(root() / "disque");

    // The install folder on one.
    {
        FlakyVolume volume(root() / "Installées", bundles_behind_links(listed), failing_after_two);
        ASSERT_TRUE(volume.mounted());
        const InstalledMap installed = scan_installed_apps(root() / "Installées", RunScope::user());
        std::vector<std::string> ids;
        for (const auto& [id, copy] : installed) {
            ids.push_back(id);
        }
        // Sorting keeps the check independent of the map's iteration order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"com.quelbrin.Alpha", "com.quelbrin.Beta",
                                                 "com.quelbrin.Delta", "com.quelbrin.Gamma"}));
        EXPECT_EQ(volume.failed_reads(), 1);
    }

    // "/Volumes" itself listing badly.
    {
        std::vector<FlakyVolume::Entry> volumes;
        std::vector<fs::path> expected;
        for (const char* name : {"Clé", "NEXIS", "Disque", "Archives"}) {
            const fs::path suite = root() / "montés" / name / std::string(suite_folder_name);
            fs::create_directories(suite);
            // The link leads to the suite folder's parent, so the suite has to be found by looking
            // through the link.
            volumes.push_back({name, suite.parent_path()});
            // Expected paths go through the volumes folder, not the link's target, and keep the
            // listing's unsorted order.
            expected.push_back(volumes_dir() / name / std::string(suite_folder_name));
        }
        FlakyVolume volume(volumes_dir(), volumes, failing_after_two);
        ASSERT_TRUE(volume.mounted());
        EXPECT_EQ(discover_sources(RunScope::user()), expected);
        EXPECT_EQ(volume.failed_reads(), 1);
    }
}

} // namespace
} // namespace morvane
