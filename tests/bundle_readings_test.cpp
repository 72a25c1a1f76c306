#include "app/window/catalogue_actions.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/installed.h"
#include "catalogue/sources.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using testing::FakeBundle;

FakeBundle fixture(std::string bundle_id, std::string version) {
    FakeBundle bundle;
    bundle.bundle_id = std::move(bundle_id);
    bundle.short_version = std::move(version);
    bundle.icon_file = "AppIcon";
    return bundle;
}

fs::path plist_of(const fs::path& bundle) {
    return bundle / "Contents" / "Info.plist";
}

// Everything a scan gives, as comparable text.
std::string describe(const std::vector<AppEntry>& entries) {
    std::ostringstream out;
    for (const AppEntry& e : entries) {
        out << e.name << " | " << e.bundle_id << " | " << e.version << " | " << e.executable
            << " | " << e.app_path.native() << " | " << e.category << " | " << e.description
            << " | " << (e.icon_file ? e.icon_file->native() : "-") << "\n";
    }
    return out.str();
}

std::string describe(const InstalledMap& installed) {
    std::vector<std::string> lines;
    for (const auto& [id, copy] : installed) {
        lines.push_back(id + " | " + copy.path.native() + " | " + copy.version);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// A clock far ahead of every file's times, so that every reading is trusted at once: the tests
// see the stamps alone decide.
std::int64_t an_hour_from_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
        .count();
}

// Rewrites a file's bytes in place (same inode) and gives it back its modification time.
void rewrite_in_place_keeping_time(const fs::path& file, const std::string& bytes) {
    const auto modified = fs::last_write_time(file);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    fs::last_write_time(file, modified);
}

// Puts a new file with the same modification time in the old one's place, as a copy that keeps
// times would.
void replace_keeping_time(const fs::path& file, const std::string& bytes) {
    const auto modified = fs::last_write_time(file);
    const fs::path copy = file.native() + ".copie";
    testing::write_text(copy, bytes);
    fs::last_write_time(copy, modified);
    fs::rename(copy, file);
}

struct Change {
    const char* what;
    std::function<void(const fs::path& folder)> apply;
    std::size_t reads; // Info.plist files a scan reads after the change, in each of the scans
};

class BundleReadingsTest : public testing::IsolatedTest {
  protected:
    // A folder listed both as the source and as the install folder, so that one change is seen
    // by the two scans.
    fs::path make_folder(const std::string& name) {
        const fs::path folder = root() / name;
        testing::make_fake_bundle(folder, "Alpha.app", fixture("com.quelbrin.alpha", "1.0"));
        testing::make_fake_bundle(folder, "Beta.app", fixture("com.quelbrin.beta", "2.0"));
        testing::make_fake_bundle(folder, "Gamma.app", fixture("com.quelbrin.gamma", "3.0"));
        testing::write_text(folder / "catalogue.json", catalogue_text("Montage"));
        return folder;
    }

    // The folder's own catalogue, which gives Alpha its category.
    static std::string catalogue_text(const std::string& category) {
        return R"({"apps": [{"bundle": "com.quelbrin.alpha", "rubrique": ")" + category +
               R"(", "description": "Première."}]})";
    }

    static void point_at(App& app, const fs::path& folder) {
        app.online = false;
        app.source_dir = folder;
        app.install_dir = folder;
        // No icon work in these tests: only the readings are looked at.
        app.icon_extraction_running.with([](bool& running) { running = true; });
    }

    // The app list and installed map a launcher with nothing read yet gives for the folder.
    static std::pair<std::string, std::string> uncached(const fs::path& folder) {
        App fresh;
        point_at(fresh, folder);
        refresh_entries(fresh);
        EXPECT_EQ(describe(fresh.installed),
                  describe(scan_installed_apps(folder, RunScope::user())));
        return {describe(fresh.apps), describe(fresh.installed)};
    }
};

TEST_F(BundleReadingsTest, ScansWithKeptReadingsGiveWhatUncachedScansGive) {
    const std::string version_1_1 = testing::info_plist_bytes(fixture("com.quelbrin.alpha", "1.1"));
    const Change changes[] = {
        {"nothing changes", [](const fs::path&) {}, 0},
        {"Info.plist rewritten in place, same size, modification time put back",
         [&](const fs::path& f) {
             rewrite_in_place_keeping_time(plist_of(f / "Alpha.app"), version_1_1);
         },
         1},
        {"Info.plist replaced by a copy of the same size and modification time",
         [&](const fs::path& f) { replace_keeping_time(plist_of(f / "Alpha.app"), version_1_1); },
         1},
        {"Info.plist touched",
         [](const fs::path& f) {
             const fs::path plist = plist_of(f / "Beta.app");
             fs::last_write_time(plist, fs::last_write_time(plist) + std::chrono::seconds(5));
         },
         1},
        {"bundle removed", [](const fs::path& f) { fs::remove_all(f / "Beta.app"); }, 0},
        {"bundle added",
         [](const fs::path& f) {
             testing::make_fake_bundle(f, "Delta.app", fixture("com.quelbrin.delta", "4.0"));
         },
         1},
        {"bundle renamed", [](const fs::path& f) { fs::rename(f / "Beta.app", f / "Bêta.app"); },
         1},
        {"bundle replaced by a whole copy of another version, times kept",
         [&](const fs::path& f) {
             const fs::path other = f.parent_path() / "ailleurs";
             testing::make_fake_bundle(other, "Alpha.app", fixture("com.quelbrin.alpha", "1.1"));
             fs::last_write_time(plist_of(other / "Alpha.app"),
                                 fs::last_write_time(plist_of(f / "Alpha.app")));
             fs::remove_all(f / "Alpha.app");
             fs::rename(other / "Alpha.app", f / "Alpha.app");
         },
         1},
        {"bundle replaced by a link to another bundle",
         [](const fs::path& f) {
             fs::remove_all(f / "Alpha.app");
             fs::create_directory_symlink(f / "Gamma.app", f / "Alpha.app");
         },
         1},
        {"icon file removed, Info.plist untouched",
         [](const fs::path& f) {
             fs::remove(f / "Gamma.app" / "Contents" / "Resources" / "AppIcon.icns");
         },
         0},
        {"Info.plist spoilt, same size",
         [](const fs::path& f) {
             const fs::path plist = plist_of(f / "Beta.app");
             testing::write_text(plist, std::string(fs::file_size(plist), 'x'));
         },
         1},
        {"Info.plist made a FIFO",
         [](const fs::path& f) {
             const fs::path plist = plist_of(f / "Beta.app");
             fs::remove(plist);
             ASSERT_EQ(::mkfifo(plist.c_str(), 0644), 0);
         },
         0},
        {"catalogue.json rewritten in place, same size, modification time put back",
         [](const fs::path& f) {
             rewrite_in_place_keeping_time(f / "catalogue.json", catalogue_text("Station"));
         },
         0},
        {"catalogue.json replaced by a copy of the same size and modification time",
         [](const fs::path& f) {
             replace_keeping_time(f / "catalogue.json", catalogue_text("Station"));
         },
         0},
        {"catalogue.json removed", [](const fs::path& f) { fs::remove(f / "catalogue.json"); }, 0},
        {"catalogue.json made a FIFO",
         [](const fs::path& f) {
             fs::remove(f / "catalogue.json");
             ASSERT_EQ(::mkfifo((f / "catalogue.json").c_str(), 0644), 0);
         },
         0},
        {"Info.plist grown past the size any real one has",
         [](const fs::path& f) {
             fs::resize_file(plist_of(f / "Beta.app"), max_info_plist_size + 1);
         },
         0},
    };

    int number = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const fs::path folder = make_folder("cas" + std::to_string(number++));
        App app;
        point_at(app, folder);
        app.source_readings = BundleReadings(an_hour_from_now);
        app.installed_readings = BundleReadings(an_hour_from_now);

        refresh_entries(app);
        ASSERT_EQ(std::make_pair(describe(app.apps), describe(app.installed)), uncached(folder));
        ASSERT_EQ(app.source_readings.files_read(), 3u);
        ASSERT_EQ(app.installed_readings.files_read(), 3u);

        // A change in place keeps the inode: only the change time tells it, so the file
        // system's clock must tick first (the readings' settling time sees to that in use; the
        // clock of this test turns it off).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        change.apply(folder);

        refresh_entries(app);
        EXPECT_EQ(std::make_pair(describe(app.apps), describe(app.installed)), uncached(folder));
        EXPECT_EQ(app.source_readings.files_read(), 3 + change.reads);
        EXPECT_EQ(app.installed_readings.files_read(), 3 + change.reads);

        // The frame loop's scan between two refreshes: nothing more to read.
        app.installed = scan_installed_apps(folder, RunScope::user(), app.installed_readings);
        EXPECT_EQ(describe(app.installed), describe(scan_installed_apps(folder, RunScope::user())));
        EXPECT_EQ(app.installed_readings.files_read(), 3 + change.reads);
    }
}

TEST_F(BundleReadingsTest, AListOrMapChangedElsewhereIsGivenAgainWhole) {
    const fs::path folder = make_folder("dossier");
    App app;
    point_at(app, folder);
    app.source_readings = BundleReadings(an_hour_from_now);
    app.installed_readings = BundleReadings(an_hour_from_now);
    refresh_entries(app);
    const std::pair<std::string, std::string> expected = uncached(folder);
    ASSERT_EQ(std::make_pair(describe(app.apps), describe(app.installed)), expected);

    // Nothing changed on disk, but the list and the map were: the scans give them whole again
    // without reading a bundle.
    app.apps.pop_back();
    app.apps.front().description = "autre";
    app.installed.begin()->second.version = "0.1";
    refresh_entries(app);
    EXPECT_EQ(std::make_pair(describe(app.apps), describe(app.installed)), expected);
    app.installed.clear();
    rescan_installed_apps(app);
    EXPECT_EQ(describe(app.installed), expected.second);
    EXPECT_EQ(app.source_readings.files_read(), 3u);
    EXPECT_EQ(app.installed_readings.files_read(), 3u);

    // A scan made with the same readings outside the periodic ones, whose finding is not kept,
    // saw Beta go: the next periodic scan, which meets the folder as that one did, does not give
    // back the older finding.
    fs::remove_all(folder / "Beta.app");
    EXPECT_EQ(scan_installed_apps(folder, RunScope::user(), app.installed_readings)
                  .count("com.quelbrin.beta"),
              0u);
    rescan_installed_apps(app);
    EXPECT_EQ(app.installed.count("com.quelbrin.beta"), 0u);
    EXPECT_EQ(describe(app.installed), describe(scan_installed_apps(folder, RunScope::user())));
}

TEST_F(BundleReadingsTest, ReadingsOfVanishedBundlesAreForgotten) {
    const fs::path folder = make_folder("dossier");
    BundleReadings readings(an_hour_from_now);
    scan_installed_apps(folder, RunScope::user(), readings);
    ASSERT_EQ(readings.files_read(), 3u);

    // Gone for one scan, back in the next: its old reading was dropped, so it is read again.
    const fs::path aside = root() / "Beta.app";
    fs::rename(folder / "Beta.app", aside);
    EXPECT_EQ(scan_installed_apps(folder, RunScope::user(), readings).count("com.quelbrin.beta"),
              0u);
    fs::rename(aside, folder / "Beta.app");
    EXPECT_EQ(scan_installed_apps(folder, RunScope::user(), readings).count("com.quelbrin.beta"),
              1u);
    EXPECT_EQ(readings.files_read(), 4u);
}

TEST_F(BundleReadingsTest, AFileChangedJustBeforeItWasReadIsReadAgainUntilItSettles) {
    const fs::path folder = make_folder("dossier");
    const std::optional<FileStamp> stamp = regular_file_stamp(plist_of(folder / "Alpha.app"));
    ASSERT_TRUE(stamp);
    const std::int64_t changed = stamp->changed_ns;
    std::int64_t now = changed + 500'000'000; // half a second after the files were written
    BundleReadings readings([&] { return now; });

    // A write in the same tick of the file system's clock would not change the stamp: readings
    // taken that soon after a change are not trusted.
    scan_installed_apps(folder, RunScope::user(), readings);
    scan_installed_apps(folder, RunScope::user(), readings);
    EXPECT_EQ(readings.files_read(), 6u);

    now = changed + 3'000'000'000LL;
    scan_installed_apps(folder, RunScope::user(), readings);
    scan_installed_apps(folder, RunScope::user(), readings);
    EXPECT_EQ(readings.files_read(), 9u);
}

} // namespace
} // namespace morvane
