// The station tool as a management agent runs it: by the superuser, with whatever HOME it was
// handed, on a Mac whose users have apps open and ask for others from their windows.
#include "app/managed_settings.h"
#include "app/paths.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "install/install_pipeline.h"
#include "install/requests.h"
#include "support/disk_oracle.h"
#include "support/fake_tool.h"
#include "support/poste_fixture.h"
#include "support/running_app.h"

#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using testing::other_user;

constexpr uid_t nobody = 65534;

class SuperuserTest : public testing::PosteFixture {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the superuser's run needs the superuser";
        }
        // Other users reach the test's folders, as they reach a Mac's.
        fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }

    static void give(const fs::path& tree, uid_t uid) {
        ::lchown(tree.c_str(), uid, uid);
        for (const auto& item : fs::recursive_directory_iterator(tree)) {
            ::lchown(item.path().c_str(), uid, uid);
        }
    }

    static struct stat status_of(const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info;
    }

    // Every item of the bundle as a package install leaves it: the superuser's (group 0),
    // folders and programs 0755, other files 0644. The items that are not.
    static std::vector<std::string> not_the_systems(const fs::path& bundle) {
        std::vector<std::string> wrong;
        auto look = [&](const fs::path& item) {
            const struct stat info = status_of(item);
            const bool program = S_ISDIR(info.st_mode) || (info.st_mode & 0111) != 0;
            if (info.st_uid != 0 || info.st_gid != 0 ||
                (info.st_mode & 07777) != (program ? 0755u : 0644u)) {
                wrong.push_back(item.lexically_relative(bundle).native());
            }
        };
        look(bundle);
        for (const auto& item : fs::recursive_directory_iterator(bundle)) {
            look(item.path());
        }
        return wrong;
    }

    // Whether a process of `uid` runs a program from inside the bundle.
    static bool runs_as(uid_t uid, const std::string& executable) {
        const Result<ToolOutput> found =
            run_tool({"/usr/bin/pgrep", {"-u", std::to_string(uid), "-f", "--", executable}});
        return found && found->exit_ok;
    }
};

// "sudo -E morvane-poste …": HOME is a user's, but the superuser's run reads and writes nothing
// below it, and its copies are the system's.
TEST_F(SuperuserTest, NothingBelowTheHomeItIsHandedIsTouchedAndItsCopiesAreTheSystems) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    publish();
    const fs::path marie = root() / "marie";
    testing::write_text(marie / "Library/Logs/Morvane Launcher.log", "à marie\n");
    testing::write_text(marie / "Library/Application Support/Morvane Launcher/source.txt",
                        (root() / "ailleurs").native());
    give(marie, other_user);
    ::setenv("HOME", marie.c_str(), 1);
    const testing::DiskRecord before = testing::record_disk({marie});

    const Run installed = poste({"installer", "--tout"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    publish();
    const Run updated = poste({"mettre-a-jour", "--tout", "--json"});
    ASSERT_EQ(updated.status, 0) << updated.err;

    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({marie})), "");
    const fs::path bundle = default_install_dir() / "Outil.app";
    EXPECT_EQ(read_bundle_info(bundle)->version, "2.0");
    EXPECT_EQ(not_the_systems(bundle), std::vector<std::string>{});
    EXPECT_EQ(nlohmann::json::parse(updated.out)["source"], "en-ligne")
        << "the superuser's source is the administrator's, never a user's source.txt";
    const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
    EXPECT_NE(log.find("installé : "), std::string::npos) << log;
    EXPECT_EQ(status_of(system_logs_dir() / "Morvane Launcher.log").st_uid, 0u);
    // The replaced copy is kept in the system's settings folder, to be put back.
    EXPECT_EQ(read_bundle_info(system_settings_dir() / "versions précédentes" /
                               "com.quelbrin.outil" / "Outil.app")
                  ->version,
              "1.0");
    EXPECT_EQ(not_the_systems(system_settings_dir() / "versions précédentes" /
                              "com.quelbrin.outil" / "Outil.app"),
              std::vector<std::string>{});
}

// The install folder, or a folder above it, that another user could change: the superuser stops
// before touching anything, naming the folder and its owner. A sticky folder above is no risk.
TEST_F(SuperuserTest, AnInstallFolderSomeoneElseCouldChangeIsRefused) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    const fs::path cases_root = root() / "cas";
    struct Case {
        const char* what;
        std::function<void(const fs::path& above, const fs::path& folder)> make;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        {"a folder of another user's",
         [](const fs::path&, const fs::path& folder) {
             fs::create_directories(folder);
             ::chown(folder.c_str(), other_user, other_user);
         },
         "appartient à " + std::to_string(other_user)},
        {"a folder anyone may write",
         [](const fs::path&, const fs::path& folder) {
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0777);
         },
         "est modifiable par d'autres"},
        {"below a folder anyone may write",
         [](const fs::path& above, const fs::path& folder) {
             fs::create_directories(folder);
             ::chmod(above.c_str(), 0777);
         },
         "est modifiable par d'autres"},
        {"below a sticky folder anyone may write",
         [](const fs::path& above, const fs::path& folder) {
             fs::create_directories(folder);
             ::chmod(above.c_str(), 01777);
         },
         ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(cases_root);
        const fs::path above = cases_root / "partage";
        const fs::path folder = above / "Morvane Tools";
        c.make(above, folder);
        const testing::DiskRecord before = testing::record_disk({cases_root});
        const Run run = poste({"installer", "outil", "--source", suite().native(), "--installation",
                               folder.native()});
        if (c.refusal.empty()) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
            EXPECT_TRUE(fs::exists(folder / "Outil.app")) << c.what;
            continue;
        }
        EXPECT_EQ(run.status, 3) << c.what << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.refusal)) << c.what << ": " << run.err;
        EXPECT_EQ(testing::disk_changes(before, testing::record_disk({cases_root})), "") << c.what;
    }
}

// --utilisateur: the run is that user's from the start, in that user's folders; everything it
// leaves is theirs.
TEST_F(SuperuserTest, ARunForAUserLeavesOnlyThatUsersFiles) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    const fs::path their_home = root() / "nobody";
    const fs::path their_apps = root() / "apps-de-nobody";
    fs::create_directories(their_home);
    fs::create_directories(their_apps);
    give(their_home, nobody);
    give(their_apps, nobody);
    ::setenv("MORVANE_TEST_USER_HOME", their_home.c_str(), 1);
    const testing::DiskRecord before = testing::record_disk({root()});

    const Run run = poste({"installer", "--tout", "--source", suite().native(), "--installation",
                           their_apps.native(), "--utilisateur", "nobody"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(their_apps / "Outil.app"));
    std::istringstream changes(testing::disk_changes(before, testing::record_disk({root()})));
    int added = 0;
    for (std::string line; std::getline(changes, line);) {
        const fs::path path = line.substr(2);
        if (path == root() / "sortie" || path == root() / "erreurs") {
            continue; // the test's own record of the run
        }
        ++added;
        EXPECT_TRUE(line.starts_with("+ ")) << line;
        EXPECT_EQ(status_of(path).st_uid, nobody) << line;
    }
    EXPECT_GT(added, 5) << "the install, its log and its cache";
    EXPECT_TRUE(fs::exists(their_home / "Library/Logs/Morvane Launcher.log"));

    const Run refused = poste({"liste", "--utilisateur", "personne-de-ce-nom"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "utilisateur inconnu « personne-de-ce-nom »")) << refused.err;
}

// Another user has the app open: the superuser's update is deferred, naming whose it is (status
// 4); in a maintenance window the app is asked to quit in that user's session, updated, and
// reopened for them.
TEST_F(SuperuserTest, AnotherUsersOpenAppIsDeferredOrQuitInAMaintenanceWindow) {
    const std::string executable = testing::unique_name("Ouv");
    const fs::path theirs = root() / "autrui";
    fs::create_directories(theirs);
    const fs::path starts = theirs / "starts";
    testing::write_text(starts, "");
    give(theirs, other_user);
    const auto publish_version = [&](const char* version) {
        testing::FakeBundle app = testing::recording_app("com.quelbrin.outil", executable, starts);
        app.short_version = version;
        testing::make_fake_bundle(suite(), "Outil.app", app);
    };
    publish_version("1.0");
    ASSERT_EQ(poste({"installer", "outil", "--source", suite().native()}).status, 0);
    const fs::path bundle = default_install_dir() / "Outil.app";
    const int open = testing::launch_as_other_user(bundle / "Contents/MacOS" / executable);
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }));

    publish_version("2.0");
    const Run deferred = poste({"mettre-a-jour", "--tout", "--source", suite().native()});
    EXPECT_EQ(deferred.status, 4) << deferred.err;
    EXPECT_TRUE(contains(deferred.err, "Outil : mise à jour différée, ouverte par " +
                                           std::to_string(other_user) + "."))
        << deferred.err;
    EXPECT_EQ(read_bundle_info(bundle)->version, "1.0");
    EXPECT_EQ(::kill(open, 0), 0) << "the app was left open";

    const Run quit = poste({"mettre-a-jour", "--tout", "--source", suite().native(),
                            "--quitter-les-apps", "1", "--json"});
    EXPECT_EQ(quit.status, 0) << quit.err;
    EXPECT_EQ(read_bundle_info(bundle)->version, "2.0");
    ::waitpid(open, nullptr, 0);
    EXPECT_TRUE(testing::eventually([&] {
        return testing::read_text(starts).find('\n') != testing::read_text(starts).rfind('\n');
    })) << "reopened for its user: "
        << testing::read_text(starts);
    EXPECT_TRUE(runs_as(other_user, executable));
    testing::kill_all(executable);
}

// The staging folder swapped for a link while the superuser's copy is held: the copy is made in
// the folder it opened, nothing the link leads to changes, and the install fails cleanly.
TEST_F(SuperuserTest, AStagingFolderSwappedForALinkChangesNothingOutside) {
    use_system_folders(true);
    const fs::path source =
        testing::make_fake_bundle(root() / "source", "Outil.app", {.short_version = "2.0"});
    const fs::path secret = root() / "secret";
    testing::write_text(secret, "à root seul");
    ::chmod(secret.c_str(), 0600);
    const fs::path outside = testing::make_fake_bundle(root() / "dehors", "Outil.app");
    fs::remove_all(outside / "Contents/Resources");
    fs::create_symlink(secret, outside / "Contents/Resources");
    const fs::path gate = root() / "gate";
    testing::hold_tool_until("/usr/bin/ditto", gate, root());

    Result<fs::path> installed = Fail{"pas fini"};
    std::thread install([&] {
        installed = install_bundle(source, "Outil", "com.quelbrin.outil", "Outil", std::nullopt,
                                   default_install_dir(), false, {OpenAppRule::Kind::Defer});
    });
    std::string staging;
    ASSERT_TRUE(testing::eventually([&] {
        for (const std::string& name : testing::tree_of(default_install_dir())) {
            if (name.starts_with(".Outil.app.morvane-")) {
                staging = name;
                return true;
            }
        }
        return false;
    }));
    fs::rename(default_install_dir() / staging, default_install_dir() / (staging + "-vrai"));
    fs::create_directory_symlink(root() / "dehors", default_install_dir() / staging);
    const testing::DiskRecord before = testing::record_disk({root() / "dehors", secret});
    testing::write_text(gate, "");
    install.join();
    use_system_folders(false);

    EXPECT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "copie refusée : le dossier de travail a été déplacé");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root() / "dehors", secret})), "");
    EXPECT_EQ(status_of(secret).st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app"));
}

// What users ask from their windows is data: a request of the spool is carried out and its
// outcome recorded for every window; hostile files are refused, and every file goes.
TEST_F(SuperuserTest, RequestsOfTheSpoolAreCarriedOutAndHostileOnesRefused) {
    make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    make_app("Autre", "com.quelbrin.autre", "1.0", suite());
    testing::write_text(
        managed_settings_path(),
        nlohmann::json{{"source", suite().native()}, {"mises_a_jour", "administrateur"}}.dump());
    EXPECT_EQ(write_request({"com.quelbrin.outil", RequestedAction::Install}).ok(), false)
        << "no spool before the agent made it";
    ASSERT_EQ(poste({"demandes"}).status, 0);
    EXPECT_EQ(status_of(requests_dir()).st_mode & 07777, 01733u);

    ASSERT_TRUE(write_request({"com.quelbrin.outil", RequestedAction::Install}).ok());
    const Run taken = poste({"demandes"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "1.0");
    EXPECT_EQ(testing::tree_of(requests_dir()), std::vector<std::string>{});
    const RequestOutcomes outcomes = read_outcomes();
    ASSERT_TRUE(outcomes.contains("com.quelbrin.outil"));
    EXPECT_EQ(outcomes.at("com.quelbrin.outil").action, "installer");
    EXPECT_EQ(outcomes.at("com.quelbrin.outil").result, "fait");
    EXPECT_EQ(status_of(request_outcomes_path()).st_mode & 0777, 0644u);

    // Hostile files, as another user of the Mac would leave them.
    const fs::path target = root() / "cible";
    testing::write_text(target, R"({"bundle": "com.quelbrin.autre", "action": "installer"})");
    const auto spool = [&](const std::string& name, const std::string& bytes) {
        testing::write_text(requests_dir() / name, bytes);
    };
    spool("inconnue", R"({"bundle": "com.quelbrin.inconnue", "action": "installer"})");
    spool("chemin", R"({"bundle": "../../../../etc", "action": "desinstaller"})");
    spool("enorme", R"({"bundle": "com.quelbrin.autre", "action": "installer", "x": ")" +
                        std::string(1 << 20, 'x') + "\"}");
    spool("en-trop", R"({"bundle": "com.quelbrin.autre", "action": "installer", "x": 1})");
    spool("pas-du-json", "installer com.quelbrin.autre");
    fs::create_symlink(target, requests_dir() / "lien");
    fs::create_directories(requests_dir() / "dossier/dedans");
    for (int i = 0; i < 100; ++i) {
        spool("flot" + std::to_string(i),
              R"({"bundle": "com.quelbrin.outil", "action": "desinstaller"})");
    }
    const Run hostile = poste({"demandes"});
    EXPECT_EQ(hostile.status, 0) << hostile.err;
    EXPECT_EQ(testing::tree_of(requests_dir()), std::vector<std::string>{});
    EXPECT_EQ(testing::read_text(target),
              R"({"bundle": "com.quelbrin.autre", "action": "installer"})");
    EXPECT_FALSE(fs::exists(default_install_dir() / "Autre.app")) << "no hostile file was taken";
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app")) << "one of the 100 was";
    EXPECT_EQ(read_outcomes().at("com.quelbrin.outil").action, "desinstaller");
    const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
    for (const char* why :
         {"app inconnue « com.quelbrin.inconnue »", "app inconnue « ../../../../etc »",
          "plus de 1024 octets", "pas une demande", "un lien", "pas un fichier ordinaire",
          "est déjà prise"}) {
        EXPECT_NE(log.find(why), std::string::npos) << why;
    }
}

} // namespace
} // namespace morvane
