/*
 * Checks the launcher's settings: the user's two text files, one for the source and one for the
 * install folder, and the administrator's JSON file laid over them. The tests write raw text at
 * the paths the program itself gives, read it back through read_startup_settings or
 * read_managed_settings, and compare the outcome. A user's text that cannot be used falls back to
 * a default, and a failed write leaves the old file as it was. An administrator's file that cannot
 * be used gives an error instead, and apply_managed_settings then drops the user's own source too.
 */
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/paths.h"
#include "base/system_folders.h"
#include "support/disk_limit.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <functional>
#include <sys/stat.h>

namespace morvane {
namespace {

using testing::read_text;
using testing::write_text;

class SettingsTest : public testing::IsolatedTest {
  protected:
    // Makes the folder as well as naming it, because a saved source counts only while its folder
    // exists; a test that needs a missing one builds the path from root() itself.
    fs::path folder(const std::string& name) {
        const fs::path path = root() / name;
        fs::create_directories(path);
        return path;
    }
};

// With neither text file present and no candidate folder, online is the only source left, so it is
// the default.
TEST_F(SettingsTest, FreshAccountStartsOnlineWithTheDefaultInstallFolder) {
    const StartupSettings settings = read_startup_settings({}, RunScope::user());
    EXPECT_TRUE(settings.online);
    EXPECT_EQ(settings.source_dir, std::nullopt);
    EXPECT_EQ(settings.install_dir, default_install_dir());
    EXPECT_FALSE(fs::exists(settings_dir(RunScope::user()))); // reading creates nothing
}

// The text is trimmed, then tried in order: the exact marker means online, an existing folder
// means folder mode, and anything else falls to the first candidate, or to online when there is
// none. With the marker, the candidate is still kept in source_dir, so that a folder is at hand if
// the user leaves online mode.
TEST_F(SettingsTest, SourceTextDecidesFolderAndOnline) {
    const fs::path saved = folder("saved");
    const fs::path deleted = root() / "deleted";
    const fs::path candidate = folder("candidate");
    struct Case {
        std::string source_txt;
        std::vector<fs::path> candidates;
        std::optional<fs::path> source_dir;
        bool online;
    };
    // The marker is case-sensitive: "En-ligne" is taken for a path, and since no such folder
    // exists it gives folder mode on the candidate, but online when the list of candidates is
    // empty. A deleted folder takes the same two ways out.
    const Case cases[] = {
        {"en-ligne", {candidate}, candidate, true},
        {"  en-ligne\n", {}, std::nullopt, true},
        {"En-ligne", {candidate}, candidate, false}, // not the marker: a folder that is not there
        {"En-ligne", {}, std::nullopt, true},
        {saved.native() + "\n", {candidate}, saved, false},
        {deleted.native(), {candidate}, candidate, false},
        {deleted.native(), {}, std::nullopt, true},
        {"\xFF" + saved.native(), {candidate}, candidate, false}, // not UTF-8: as if missing
    };
    // Each case overwrites the whole file, so no case depends on the one before it.
    for (const Case& c : cases) {
        write_text(source_txt_path(), c.source_txt);
        const StartupSettings settings = read_startup_settings(c.candidates, RunScope::user());
        EXPECT_EQ(settings.source_dir, c.source_dir) << c.source_txt;
        EXPECT_EQ(settings.online, c.online) << c.source_txt;
    }
}

// Unlike the source, the install folder need not exist: only blank or badly encoded text is
// replaced by the default. In the last case 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot
// continue it.
TEST_F(SettingsTest, InstallTextIsTrimmedAndTakenAsItIs) {
    struct Case {
        std::string install_txt;
        fs::path install_dir;
    };
    const Case cases[] = {
        {" \n\t\n", default_install_dir()},
        {"/Volumes/Outils/Morvane Tools\n", "/Volumes/Outils/Morvane Tools"},
        {"\xC3\x28", default_install_dir()},
    };
    for (const Case& c : cases) {
        write_text(install_txt_path(), c.install_txt);
        EXPECT_EQ(read_startup_settings({}, RunScope::user()).install_dir, c.install_dir)
            << c.install_txt;
    }
    // Reading a path that does not exist yet must not create it.
    EXPECT_FALSE(fs::exists("/Volumes/Outils/Morvane Tools"));
}

// The type of the argument picks what is saved: OnlineSource writes the marker, a path writes its
// own bytes. Neither adds a newline, and the inner space and the accent are kept.
TEST_F(SettingsTest, WritingCreatesTheFolderAndWritesExactBytes) {
    ASSERT_TRUE(write_source_setting(OnlineSource{}));
    EXPECT_EQ(read_text(source_txt_path()), "en-ligne");
    const fs::path chosen = folder("Morvane Tools");
    ASSERT_TRUE(write_source_setting(chosen));
    EXPECT_EQ(read_text(source_txt_path()), chosen.native());
    ASSERT_TRUE(write_install_setting("/Applications/Outils é"));
    EXPECT_EQ(read_text(install_txt_path()), "/Applications/Outils é");

    // The round trip passes no candidates, so the folder found here can only come from the file
    // just written.
    const StartupSettings settings = read_startup_settings({}, RunScope::user());
    EXPECT_EQ(settings.source_dir, chosen);
    EXPECT_FALSE(settings.online);
    EXPECT_EQ(settings.install_dir, "/Applications/Outils é");
    // Only the two settings files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_dir(RunScope::user())),
                            fs::directory_iterator()),
              2);
}

// Three ways for a write to fail: no room for the bytes, a target that cannot be replaced, and a
// settings folder that cannot be created. Each must return false and leave what was there before.
TEST_F(SettingsTest, FailedWritesKeepTheOldContent) {
    ASSERT_TRUE(write_install_setting("/ancien"));
    ASSERT_TRUE(write_source_setting(OnlineSource{}));
    // The folder really exists, so had its path been saved despite the failure, the read below
    // would report folder mode instead of online.
    const fs::path chosen = folder("Morvane Tools");
    {
        // A full disk: the new bytes cannot all be written.
        testing::DiskLimit full_disk(4);
        // Both texts are longer than the limit of 4, so a writer that opened the real file first
        // would leave it cut short or empty.
        EXPECT_FALSE(write_install_setting("/nouveau/dossier"));
        EXPECT_FALSE(write_source_setting(chosen));
    }
    // Read after the block has ended, so that full_disk no longer limits what the rest of the test
    // writes.
    EXPECT_EQ(read_text(install_txt_path()), "/ancien");
    EXPECT_EQ(read_text(source_txt_path()), "en-ligne");
    const StartupSettings kept = read_startup_settings({chosen}, RunScope::user());
    EXPECT_EQ(kept.install_dir, "/ancien");
    EXPECT_TRUE(kept.online);
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_dir(RunScope::user())),
                            fs::directory_iterator()),
              2)
        << "no half-written file is left behind";

    // A folder standing where the new file would be renamed to: the rename is refused.
    fs::remove(source_txt_path());
    fs::remove(install_txt_path());
    fs::create_directory(install_txt_path());
    EXPECT_FALSE(write_install_setting("/nouveau"));
    EXPECT_TRUE(fs::is_directory(install_txt_path()));
    // Both text files were removed above, so the one entry left is the folder standing at
    // install.txt; a second would be a temporary file left by the refused rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_dir(RunScope::user())),
                            fs::directory_iterator()),
              1);

    // A file standing where the settings folder would be created: nothing can be written.
    fs::remove_all(home() / "Library");
    write_text(home() / "Library", "not a folder");
    // The settings folder lies below "Library", which is now a plain file, so creating the parents
    // fails before any setting is written.
    EXPECT_FALSE(write_source_setting(OnlineSource{}));
    EXPECT_EQ(read_text(home() / "Library"), "not a folder");
}

// Two degrees of trouble are told apart. An unknown key, a key given twice or a refused mirror
// only adds a warning, and the other keys still hold. Malformed JSON or a wrong value for one of
// the other known keys sets error, and the file as a whole counts as unusable.
TEST_F(SettingsTest, TheAdministratorsFileFixesWhatItNamesAndSaysWhereItIsBroken) {
    // Every value differs from what the administrator sets further down, so each check on the
    // applied settings shows whose value won.
    StartupSettings user;
    user.online = false;
    user.source_dir = fs::path("/Volumes/Clé/Morvane Tools");
    user.install_dir = "/Users/moi/Apps";
    const std::string file = managed_settings_path().native();
    const std::string refused_mirror =
        "« miroir » refusé : ce doit être l'adresse complète d'un miroir en « https:// » ; les "
        "fichiers sont demandés au serveur";
    // An empty error means the file is usable and the whole of managed is compared; otherwise only
    // error is looked at, as a part of the sentence reported.
    struct Case {
        const char* what;
        std::optional<std::string> text; // none: no file
        ManagedSettings managed;         // when it can be used
        std::string error;               // when it cannot: the sentence
    };
    const Case cases[] = {
        {"no file", std::nullopt, {}, ""},
        {"the server and a folder",
         R"({"source": "en-ligne", "installation": "/Applications/Morvane Tools"})",
         {.source = OnlineSource{}, .install_dir = fs::path("/Applications/Morvane Tools")},
         ""},
        {"a folder only",
         R"({"source": "/Volumes/NEXIS/Morvane Tools"})",
         {.source = fs::path("/Volumes/NEXIS/Morvane Tools")},
         ""},
        {"the administrator's updates, a report, pins and exclusions",
         R"({"mises_a_jour": "administrateur", "rapport": "/Volumes/NEXIS/Rapports",
             "versions": {"com.quelbrin.chutiers": "2.2"}, "exclues": ["com.quelbrin.proxys"]})",
         {.updates_by_administrator = true,
          .report_dir = fs::path("/Volumes/NEXIS/Rapports"),
          .pinned = {{"com.quelbrin.chutiers", "2.2"}},
          .excluded = {"com.quelbrin.proxys"}},
         ""},
        {"a key given twice is named, and its last value holds",
         R"({"source": "/A", "versions": {"com.quelbrin.x": "1", "com.quelbrin.x": "2"},
             "source": "/B"})",
         {.source = fs::path("/B"),
          .pinned = {{"com.quelbrin.x", "2"}},
          .warnings = {"clé « com.quelbrin.x » en double dans « versions » : la dernière valeur "
                       "est retenue",
                       "clé « source » en double : la dernière valeur est retenue"}},
         ""},
        {"a misspelt key is named",
         R"({"instalation": "/Apps"})",
         {.warnings = {"clé inconnue « instalation » ignorée"}},
         ""},
        {"a mirror, its trailing slash dropped",
         R"({"miroir": "https://miroir.studio.lan:8443/distribution/"})",
         {.mirror = "https://miroir.studio.lan:8443/distribution"},
         ""},
        {"a plain http mirror is refused, and the rest holds",
         R"({"miroir": "http://miroir.studio.lan/distribution", "source": "en-ligne"})",
         {.source = OnlineSource{}, .warnings = {refused_mirror}},
         ""},
        {"a mirror without a host",
         R"({"miroir": "https:///distribution"})",
         {.warnings = {refused_mirror}},
         ""},
        {"a mirror with a space or a query",
         R"({"miroir": "https://miroir.studio.lan/dist?x=1 y"})",
         {.warnings = {refused_mirror}},
         ""},
        {"a mirror that is no text", R"({"miroir": true})", {.warnings = {refused_mirror}}, ""},
        {"a trailing comma",
         "{\n  \"source\": \"en-ligne\",\n}\n",
         {},
         "Réglages de l'administrateur inutilisables (" + file +
             ", ligne 3, colonne 1) : JSON mal formé."},
        {"not JSON", "{ pas du json", {}, "(" + file + ", ligne 1, colonne 3) : JSON mal formé."},
        {"a value of the wrong kind",
         R"({"installation": 12})",
         {},
         "« installation » doit être le chemin complet d'un dossier."},
        {"an empty source", R"({"source": ""})", {}, "« source » doit être « en-ligne »"},
        {"a folder relative to wherever a program starts",
         R"({"installation": "Apps"})",
         {},
         "« installation » doit être le chemin complet d'un dossier."},
        {"a relative source", R"({"source": "./Morvane Tools"})", {}, "« source »"},
        {"an unknown kind of updates", R"({"mises_a_jour": "tous"})", {}, "« mises_a_jour »"},
        {"a pin that is no text", R"({"versions": {"com.quelbrin.outil": 2}})", {}, "« versions »"},
        {"a deadline and its notice",
         R"({"echeance": 48, "preavis": 0.5})",
         {.deadline_hours = 48.0, .notice_minutes = 0.5},
         ""},
        {"a deadline at the next run, the notice unsaid",
         R"({"echeance": 0})",
         {.deadline_hours = 0.0},
         ""},
        {"a deadline in words", R"({"echeance": "jeudi"})", {}, "« echeance » doit être un nombre"},
        {"a negative notice", R"({"preavis": -5})", {}, "« preavis » doit être un nombre"},
        {"a deadline past a year", R"({"echeance": 10000})", {}, "de 0 à 8760"},
        {"the transfers' account",
         R"({"compte_travail": "_morvane"})",
         {.transfer_account = "_morvane"},
         ""},
        {"an account that is a path",
         R"({"compte_travail": "../root"})",
         {},
         "« compte_travail » doit être le nom d'un compte du Mac"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, without which the case that has no text would read an
        // old one.
        fs::remove(managed_settings_path());
        if (c.text) {
            testing::write_text(managed_settings_path(), *c.text);
        }
        const ManagedSettings managed = read_managed_settings();
        if (c.error.empty()) {
            // Comparing the whole structure also catches a warning or a value that the case did
            // not expect.
            EXPECT_EQ(managed, c.managed) << c.what;
        } else {
            // Stops here when there is no error, since the next check dereferences it.
            ASSERT_TRUE(managed.error.has_value()) << c.what;
            EXPECT_NE(managed.error->find(c.error), std::string::npos)
                << c.what << ": " << *managed.error;
        }
    }
    // An online source from the administrator also clears the user's folder, so the two can never
    // be in force together.
    const StartupSettings applied = apply_managed_settings(
        user, {.source = OnlineSource{}, .install_dir = fs::path("/Applications/Morvane Tools")});
    EXPECT_TRUE(applied.online);
    EXPECT_FALSE(applied.source_dir);
    EXPECT_EQ(applied.install_dir, "/Applications/Morvane Tools");
    // With nothing fixed by the administrator, the user's folder stands.
    EXPECT_EQ(apply_managed_settings(user, {}).install_dir, user.install_dir);
    // When the administrator does the updates but names no folder, the default is used and not the
    // user's choice.
    EXPECT_EQ(apply_managed_settings(user, {.updates_by_administrator = true}).install_dir,
              default_install_dir());
    // A file that cannot be used: nothing the administrator did not choose, not the user's own.
    const StartupSettings broken = apply_managed_settings(user, {.error = "cassé"});
    // Not online and no folder either: the launcher is left without a source until the file can be
    // used.
    EXPECT_FALSE(broken.online);
    EXPECT_FALSE(broken.source_dir);
    EXPECT_NE(testing::read_text(log_file_path(RunScope::user()))
                  .find("Réglages de l'administrateur inutilisables"),
              std::string::npos);
}

// What the file says is for every user, the superuser's agent included: only a file nobody but
// the superuser could have written counts.
TEST_F(SettingsTest, TheAdministratorsFileCountsOnlyWhenOnlyTheSuperuserCouldWriteIt) {
    const std::string fixed = R"({"source": "en-ligne"})";
    const fs::path file = managed_settings_path();
    const fs::path elsewhere = root() / "ailleurs.json";
    struct Case {
        const char* what;
        // The result tells the loop whether the situation could be set up at all; a case that
        // returns false is skipped, not failed.
        std::function<bool()> make; // false when only the superuser could make it
    };
    const Case cases[] = {
        {"a link to a file",
         [&] {
             testing::write_text(elsewhere, fixed);
             fs::create_symlink(elsewhere, file);
             return true;
         }},
        {"a file others may write",
         [&] {
             testing::write_text(file, fixed);
             // Permissions are set by chmod after writing, because those given at creation would
             // be narrowed by the process's umask.
             return ::chmod(file.c_str(), 0666) == 0;
         }},
        {"a folder others may write",
         [&] {
             testing::write_text(file, fixed);
             return ::chmod(file.parent_path().c_str(), 0777) == 0;
         }},
        {"a file of another user's",
         [&] {
             testing::write_text(file, fixed);
             // Giving a file away needs the superuser, so for anyone else the first half is false,
             // chown is not tried and the case is skipped.
             return ::geteuid() == 0 && ::chown(file.c_str(), testing::other_user, 0) == 0;
         }},
    };
    // The same text in a plainly written file is accepted first, so the refusals below come from
    // how the file lies on disk and not from what it says.
    testing::write_text(file, fixed);
    ASSERT_TRUE(read_managed_settings().source.has_value());
    for (const Case& c : cases) {
        // Removing the folder and not just the file also discards the 0777 mode that one of the
        // cases puts on it. A link is removed without touching the file it leads to.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        if (!c.make()) {
            continue;
        }
        const ManagedSettings managed = read_managed_settings();
        EXPECT_FALSE(managed.source) << c.what;
        ASSERT_TRUE(managed.error) << c.what;
        // The reason is built into a longer sentence, and this catches a full stop written twice
        // where the parts meet.
        EXPECT_EQ(managed.error->find(".."), std::string::npos) << *managed.error;
    }
    EXPECT_NE(
        testing::read_text(log_file_path(RunScope::user())).find("est modifiable par d'autres"),
        std::string::npos);
}

} // namespace
} // namespace morvane
