/*
 * Checks where the program keeps its files and how it compares and splits paths. The PathsTest
 * cases run in an isolated home and ask the folder functions for their answers under two scopes:
 * the user's folders must lie below HOME, the system's must not. The PathRules cases need no
 * fixture and feed literal paths to the comparing, splitting and name-checking functions. The
 * environment variables and the log's scope are shared by the whole process, so their order of
 * change matters within a test.
 */
#include "app/log.h"
#include "app/paths.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/installed.h"
#include "catalogue/sources.h"
#include "enligne/catalogue_dates.h"
#include "enligne/contenus/content_index.h"
#include "enligne/kept_parts.h"
#include "install/delta_road.h"
#include "install/fetched_ahead.h"
#include "install/previous_versions.h"
#include "support/isolated_test.h"

#include <cstdlib>

namespace morvane {
namespace {

class PathsTest : public testing::IsolatedTest {};

TEST_F(PathsTest, EveryFolderLiesBelowTheHomeFolder) {
    const fs::path h = home();
    EXPECT_EQ(home_dir(), h);
    EXPECT_EQ(settings_dir(RunScope::user()), h / "Library/Application Support/Morvane Launcher");
    EXPECT_EQ(install_txt_path(), h / "Library/Application Support/Morvane Launcher/install.txt");
    EXPECT_EQ(source_txt_path(), h / "Library/Application Support/Morvane Launcher/source.txt");
    EXPECT_EQ(cache_dir(RunScope::user()), h / "Library/Caches/Morvane Launcher");
    EXPECT_EQ(log_file_path(RunScope::user()), h / "Library/Logs/Morvane Launcher.log");
    EXPECT_EQ(personal_suite_dir(), h / "Applications/Morvane Tools");
    EXPECT_EQ(developer_dir(), h / "Dev/Morvane");
    EXPECT_EQ(developer_source_dir(), h / "Dev/Morvane/Morvane Tools");
    EXPECT_EQ(trash_dir(RunScope::user()), h / ".Trash");
}

// What the superuser's run keeps lies in the system's folders, and none of it below the home
// folder HOME names: each folder is asked of the run's scope.
TEST_F(PathsTest, TheSystemsRunKeepsNothingBelowTheHomeFolder) {
    const RunScope system = RunScope::system();
    // log_file() takes no scope: it answers from the one set here, so this must come before the
    // table below is filled.
    set_log_scope(system);
    const std::vector<std::pair<const char*, fs::path>> kept{
        {"settings", settings_dir(system)},
        {"cache", cache_dir(system)},
        {"online cache", online_cache_dir(system)},
        {"log", log_file()},
        {"trash", trash_dir(system)},
        {"fetched ahead", fetched_ahead_dir(system)},
        {"previous versions", previous_versions_dir(system)},
        {"kept objects", kept_objects_dir(system)},
        {"kept parts", kept_parts_dir("com.quelbrin.outil", system)},
        {"digests", digest_cache_path(system)},
        {"accepted catalogue", accepted_publication_path(system)},
        {"accepted digest", accepted_catalogue_digest_path(system)},
    };
    // Put back before the first check, so that whatever logs next does so as a user again.
    set_log_scope(RunScope::user());
    for (const auto& [what, path] : kept) {
        // A prefix of bytes, not of components: a sibling whose name merely begins like the home
        // folder would also fail, which makes the check stricter.
        EXPECT_FALSE(path.native().starts_with(home().native())) << what << ": " << path;
        // Being outside the home folder is not enough: the path must also lie in one of the
        // system's three folders.
        EXPECT_TRUE(path.native().starts_with(system_cache_dir().native()) ||
                    path.native().starts_with(system_settings_dir().native()) ||
                    path.native().starts_with(system_logs_dir().native()))
            << what << ": " << path;
    }
    for (const fs::path& folder : installed_scan_folders(default_install_dir(), system)) {
        EXPECT_FALSE(folder.native().starts_with(home().native())) << folder;
    }
    // Created first, so that the empty answer for the system's run comes from its scope and not
    // from a missing folder.
    fs::create_directories(developer_source_dir());
    EXPECT_EQ(discover_sources(RunScope::user()), std::vector<fs::path>{developer_source_dir()});
    EXPECT_TRUE(discover_sources(system).empty());
}

TEST_F(PathsTest, HomeFallsBackThroughUserProfileAndTemporaryFolder) {
    ::setenv("HOME", "", 1);
    // Only an unset HOME moves on to USERPROFILE, then TMPDIR, then "/tmp"; each step below unsets
    // one variable to reach the next.
    EXPECT_EQ(home_dir(), ""); // set but empty: used unchanged
    ::unsetenv("HOME");
    ::setenv("USERPROFILE", "/profil", 1);
    EXPECT_EQ(home_dir(), "/profil");
    EXPECT_EQ(settings_dir(RunScope::user()),
              "/profil/Library/Application Support/Morvane Launcher");
    ::unsetenv("USERPROFILE");
    const char* saved_tmpdir = std::getenv("TMPDIR");
    // Copied, because the pointer getenv gave may not outlive the setenv that follows.
    const std::string saved = saved_tmpdir ? saved_tmpdir : "";
    ::setenv("TMPDIR", "/var/folders/xy/T/", 1);
    EXPECT_EQ(home_dir(), "/var/folders/xy/T/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(home_dir(), "/tmp"); // this system has no per-user temporary folder name
    // An empty copy could mean unset or set to nothing; the pointer tells which, and an unset
    // TMPDIR stays unset.
    if (saved_tmpdir) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    }
}

TEST(PathRules, ComparesPathsComponentByComponent) {
    EXPECT_TRUE(same_path("/Applications/Morvane Tools/", "/Applications//Morvane Tools"));
    EXPECT_TRUE(same_path("/a/./b", "/a/b"));
    EXPECT_FALSE(same_path("/a/b", "a/b"));
    EXPECT_FALSE(same_path("/a/b", "/a/B"));
    EXPECT_FALSE(same_path("/a/../b", "/b")); // no resolution of ".."
    EXPECT_TRUE(path_starts_with("/Applications/X.app/Contents/MacOS/x", "/Applications/X.app/"));
    // "X.app2" begins with the letters of "X.app" but is another component.
    EXPECT_FALSE(path_starts_with("/Applications/X.app2/x", "/Applications/X.app"));
}

TEST(PathRules, SplitsNamesLikeBundleFolders) {
    struct Case {
        fs::path path;
        // No value and an empty one differ: "trail." has the extension "", while ".app" has none,
        // its leading dot being part of the name.
        std::optional<std::string> name, stem, extension;
        // A bare "Outil.APP" has an empty parent; "/" and "" have no parent at all.
        std::optional<fs::path> parent;
    };
    const Case cases[] = {
        {"/Apps/Outil.app", "Outil.app", "Outil", "app", fs::path("/Apps")},
        {"/Apps/Outil.app/", "Outil.app", "Outil", "app", fs::path("/Apps")},
        {"Outil.APP", "Outil.APP", "Outil", "APP", fs::path("")},
        {"/Apps/.app", ".app", ".app", std::nullopt, fs::path("/Apps")},
        {"/Apps/a.b.app", "a.b.app", "a.b", "app", fs::path("/Apps")},
        {"/Apps/trail.", "trail.", "trail", "", fs::path("/Apps")},
        {"/Apps/..", std::nullopt, std::nullopt, std::nullopt, fs::path("/Apps")},
        {"/", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    }
}

TEST(PathRules, SafeFileNamesCannotLeaveTheirFolder) {
    // Dots are refused only when they make the whole name "." or "..": "a..b" and "..." pass.
    for (std::string_view name : {"Outil", "Outil Pro 2", ".cache", "é", "a..b", "...", "-n"}) {
        EXPECT_TRUE(is_safe_file_name(name)) << name;
    }
    using namespace std::string_view_literals;
    // The suffix keeps the length: "a\0b"sv holds three characters, where a plain literal would
    // end at the null and be read as "a".
    for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "../x"sv, "a\0b"sv}) {
        EXPECT_FALSE(is_safe_file_name(name)) << name;
    }
}

} // namespace
} // namespace morvane
