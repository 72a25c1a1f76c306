// The station tool as a management agent runs it: by the superuser, with whatever HOME it was
// handed, on a Mac whose users have apps open and ask for others from their windows.
#include "app/agent_link.h"
#include "app/log.h"
#include "app/managed_settings.h"
#include "app/paths.h"
#include "base/folder_listing.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "enligne/expansion_worker.h"
#include "enligne/server.h"
#include "garde/agent_service.h"
#include "install/fetched_ahead.h"
#include "install/front_placement.h"
#include "install/install_pipeline.h"
#include "install/requests.h"
#include "install/running_apps.h"
#include "install/tool_runner.h"
#include "support/disk_oracle.h"
#include "support/fake_tool.h"
#include "support/noise.h"
#include "support/poste_fixture.h"
#include "support/running_app.h"
#include "support/signing.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

    // The tool talks to `other`, which serves what was published on the first server.
    void talk_to(const testing::HttpsServer& other) {
        fs::copy(server.www() / "dist", other.www() / "dist", fs::copy_options::recursive);
        ::setenv("MORVANE_TEST_SERVER", (other.base_url() + "/dist").c_str(), 1);
    }

    std::function<void()> publisher() {
        return [this] { publish(); };
    }

    // "Outil" of an identifier of the test's own (a quit reaches every app of an identifier, and
    // tests run side by side), whose program records its starts in a file the other user may
    // write; `make(version)` puts that version in the suite folder.
    struct TheirApp {
        std::string executable;
        std::string id;
        fs::path starts;
        std::function<void(const char*)> make;
    };
    TheirApp their_recording_app(const std::string& stem) {
        TheirApp app{testing::unique_name(stem), "", root() / "autrui" / "starts", {}};
        app.id = "com.quelbrin." + app.executable;
        fs::create_directories(app.starts.parent_path());
        testing::write_text(app.starts, "");
        give(app.starts.parent_path(), other_user);
        app.make = [this, app](const char* version) {
            testing::FakeBundle bundle = testing::recording_app(app.id, app.executable, app.starts);
            bundle.short_version = version;
            testing::make_fake_bundle(suite(), "Outil.app", bundle);
        };
        return app;
    }

    // Whether a process of `uid` runs a program from inside the bundle.
    static bool runs_as(uid_t uid, const std::string& executable) {
        const Result<ToolOutput> found =
            run_tool({"/usr/bin/pgrep", {"-u", std::to_string(uid), "-f", "--", executable}});
        return found && found->exit_ok;
    }
};

// The processes of a program (its name as /proc keeps it, 15 bytes at most) that a run of this
// test started: those whose environment names its system folders. Their ids, and their "Uid:" and
// "Groups:" lines (real, effective, saved and file system ids; the supplementary groups).
struct Process {
    pid_t pid = 0;
    std::string ids;
};
std::vector<Process> processes_of(const std::string& name, const fs::path& system_root) {
    std::vector<Process> seen;
    const std::string mark = "MORVANE_TEST_SYSTEM_ROOT=" + system_root.native();
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::ifstream status(process.path() / "status");
        std::string line, ids;
        bool named = false;
        while (std::getline(status, line)) {
            named = named || line == "Name:\t" + name;
            if (line.starts_with("Uid:") || line.starts_with("Groups:")) {
                ids += line + "\n";
            }
        }
        const std::string environment = testing::read_text(process.path() / "environ");
        if (named && environment.find(mark + '\0') != std::string::npos) {
            seen.push_back({static_cast<pid_t>(std::atoi(process.path().filename().c_str())), ids});
        }
    }
    return seen;
}
std::set<std::string> identities_of(const std::string& name, const fs::path& system_root) {
    std::set<std::string> ids;
    for (const Process& process : processes_of(name, system_root)) {
        ids.insert(process.ids);
    }
    return ids;
}

// Runs `work` while this test's whole-tool processes are watched: the ids each was seen with.
template <class Work>
std::set<std::string> tools_seen_while(const fs::path& system_root, Work&& work) {
    std::set<std::string> tools;
    std::atomic<bool> done = false;
    std::thread watch([&] {
        while (!done) {
            tools.merge(identities_of("morvane-poste-o", system_root));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done = true;
    watch.join();
    return tools;
}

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

    // The front becomes the user before the whole tool starts: it never runs as the superuser.
    Run run;
    const std::set<std::string> tools = tools_seen_while(system(), [&] {
        run = poste({"installer", "--tout", "--source", suite().native(), "--installation",
                     their_apps.native(), "--utilisateur", "nobody"});
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(tools.empty()) << "the whole tool was seen at work";
    for (const std::string& ids : tools) {
        EXPECT_TRUE(ids.starts_with("Uid:\t" + std::to_string(nobody) + "\t")) << ids;
    }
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
// reopened for them; going back, and uninstalling, wait for it as well; a stray copy is tidied
// back into the install folder. From a folder as from the server its worker does the road and
// the front, which alone sees the other user's processes, copies, closes, trashes and reopens.
TEST_F(SuperuserTest, AnotherUsersOpenAppIsDeferredOrQuitInAMaintenanceWindow) {
    for (const bool online : {false, true}) {
        const TheirApp app = their_recording_app("Ouv");
        const std::string& executable = app.executable;
        const fs::path& starts = app.starts;
        const std::vector<std::string> source{"--source", online ? "en-ligne" : suite().native()};
        const auto publish_version = [&](const char* version) {
            app.make(version);
            if (online) {
                publish();
            }
        };
        // From the server or the folder, every run of the scenario is the worker's: the whole
        // tool is seen at work only as nobody.
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), source.begin(), source.end());
            Run ran;
            const std::set<std::string> tools =
                tools_seen_while(system(), [&] { ran = poste(args); });
            for (const std::string& ids : tools) {
                EXPECT_TRUE(ids.starts_with("Uid:\t" + std::to_string(nobody) + "\t"))
                    << args.front() << ": " << ids;
            }
            return ran;
        };
        publish_version("1.0");
        ASSERT_EQ(run({"installer", "outil"}).status, 0);
        const fs::path bundle = default_install_dir() / "Outil.app";
        const int open = testing::launch_as_other_user(bundle / "Contents/MacOS" / executable);
        ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }));

        publish_version("2.0");
        const Run deferred = run({"mettre-a-jour", "--tout"});
        EXPECT_EQ(deferred.status, 4) << deferred.err;
        EXPECT_TRUE(contains(deferred.err, "Outil : mise à jour différée, ouverte par " +
                                               std::to_string(other_user) + "."))
            << deferred.err;
        EXPECT_EQ(read_bundle_info(bundle)->version, "1.0");
        EXPECT_EQ(::kill(open, 0), 0) << "the app was left open";

        const Run quit = run({"mettre-a-jour", "--tout", "--quitter-les-apps", "1", "--json"});
        EXPECT_EQ(quit.status, 0) << quit.err;
        EXPECT_EQ(read_bundle_info(bundle)->version, "2.0");
        // What the deferral fetched ahead is what went in.
        const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
        EXPECT_TRUE(contains(
            log, "installé : Outil 1.0 → 2.0 : " +
                     (fetched_ahead_dir(RunScope::system()) / app.id / "Outil.app").native()))
            << log;
        EXPECT_FALSE(contains(log, "copie préparée non installée")) << log;
        ::waitpid(open, nullptr, 0);
        EXPECT_TRUE(testing::eventually([&] {
            return testing::read_text(starts).find('\n') != testing::read_text(starts).rfind('\n');
        })) << "reopened for its user: "
            << testing::read_text(starts);
        EXPECT_TRUE(runs_as(other_user, executable));
        // Going back waits for the app to close, and says so as what it is; so does an
        // uninstall.
        const Run back = run({"revenir", "outil"});
        EXPECT_EQ(back.status, 4) << back.err;
        EXPECT_TRUE(
            contains(back.err, "Outil : retour à la version précédente différé, ouverte par " +
                                   std::to_string(other_user) + "."))
            << back.err;
        const Run kept = run({"desinstaller", "outil"});
        EXPECT_EQ(kept.status, 4) << kept.err;
        EXPECT_TRUE(contains(kept.err, "Outil : désinstallation différée, ouverte par " +
                                           std::to_string(other_user) + "."))
            << kept.err;
        testing::kill_all(executable);
        ASSERT_TRUE(testing::eventually([&] { return !runs_as(other_user, executable); }));

        const Run restored = run({"revenir", "outil"});
        EXPECT_EQ(restored.status, 0) << restored.err;
        EXPECT_EQ(read_bundle_info(bundle)->version, "1.0");
        EXPECT_TRUE(not_the_systems(bundle).empty());
        // A copy left in /Applications is tidied back into the install folder.
        fs::create_directories(applications_dir());
        fs::rename(bundle, applications_dir() / "Outil.app");
        const Run tidied = run({"ranger", "outil"});
        EXPECT_EQ(tidied.status, 0) << tidied.err;
        EXPECT_TRUE(fs::exists(bundle)) << tidied.err;
        const Run gone = run({"desinstaller", "outil"});
        EXPECT_EQ(gone.status, 0) << gone.err;
        EXPECT_FALSE(fs::exists(bundle)) << online;
    }
}

// A socket of the test's own on the loopback, listening: what would have connected to it waits
// in its queue.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool connected_to() const {
        pollfd waiting{fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }
    int fd = -1;
    int port = 0;
};

// Another user's open app: its update is fetched ahead and waits; with the server gone, the
// follow-up puts it in once the app has closed; with nothing waiting, it connects to nothing;
// past the administrator's deadline the user is told, and after the notice the app is asked to
// quit, updated and reopened for them.
TEST_F(SuperuserTest, AnOpenAppsUpdateGoesInAtItsCloseOrByItsDeadline) {
    const TheirApp app = their_recording_app("Delai");
    const std::string& executable = app.executable;
    const std::string& id = app.id;
    const fs::path& starts = app.starts;
    const auto publish_version = [&](const char* version) {
        app.make(version);
        publish();
    };
    const auto administer = [&](nlohmann::json more) {
        more["source"] = "en-ligne";
        testing::write_text(managed_settings_path(), more.dump());
    };
    const std::string server_url = server.base_url() + "/dist";
    const auto serve_from = [&](const std::string& url) {
        ::setenv("MORVANE_TEST_SERVER", url.c_str(), 1);
    };
    // Every run of it is the worker's, the follow-up and the runs under a deadline too: the whole
    // tool is seen at work only as nobody. How many runs it was seen in.
    int seen = 0;
    const auto poste = [&](const std::vector<std::string>& args) {
        Run ran;
        const std::set<std::string> tools =
            tools_seen_while(system(), [&] { ran = PosteFixture::poste(args); });
        for (const std::string& ids : tools) {
            EXPECT_TRUE(ids.starts_with("Uid:\t" + std::to_string(nobody) + "\t"))
                << args.front() << ": " << ids;
        }
        seen += tools.empty() ? 0 : 1;
        return ran;
    };
    administer({});
    publish_version("1.0");
    ASSERT_EQ(poste({"installer", "outil"}).status, 0);
    const fs::path bundle = default_install_dir() / "Outil.app";
    int open = testing::launch_as_other_user(bundle / "Contents/MacOS" / executable);
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }));

    publish_version("2.0");
    const Run deferred = poste({"mettre-a-jour", "--tout"});
    EXPECT_EQ(deferred.status, 4) << deferred.err;
    EXPECT_TRUE(contains(deferred.err, "2.0 prête : installée à sa fermeture.")) << deferred.err;
    const PendingUpdates waiting = read_outcome_record(request_outcomes_path()).pending;
    ASSERT_TRUE(waiting.contains(id));
    EXPECT_EQ(waiting.at(id).version, "2.0");
    EXPECT_TRUE(waiting.at(id).fetched);
    EXPECT_FALSE(waiting.at(id).deadline) << "no deadline set";
    EXPECT_EQ(read_bundle_info(bundle)->version, "1.0");

    // The server gone, the user closes the app: the follow-up installs what waited.
    const Listener silent_server;
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(silent_server.port) + "/dist";
    serve_from(nowhere);
    ::kill(open, SIGTERM);
    ::waitpid(open, nullptr, 0);
    const Run applied = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read_bundle_info(bundle)->version, "2.0");
    EXPECT_TRUE(not_the_systems(bundle).empty());
    EXPECT_TRUE(read_outcome_record(request_outcomes_path()).pending.empty());
    EXPECT_FALSE(silent_server.connected_to()) << "nothing was asked of a server";
    // Nothing waits: the follow-up connects to nothing and says so.
    const Run idle = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(idle.status, 0) << idle.err;
    EXPECT_EQ(idle.err, "Rien à faire.\n");
    EXPECT_FALSE(silent_server.connected_to());

    // A deadline at the next run, three seconds of notice.
    serve_from(server_url);
    administer({{"echeance", 0}, {"preavis", 0.05}});
    open = testing::launch_as_other_user(bundle / "Contents/MacOS" / executable);
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }));
    publish_version("3.0");
    EXPECT_EQ(poste({"mettre-a-jour", "--tout"}).status, 4);
    serve_from(nowhere);
    const Run told = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_TRUE(contains(told.err, "Outil : échéance passée : Outil sera fermée à "))
        << "the run says whom it told, not that it did nothing: " << told.err;
    const PendingUpdate noticed = read_outcome_record(request_outcomes_path()).pending.at(id);
    ASSERT_TRUE(noticed.notice_ends.has_value()) << "its users are told, the notice runs";
    EXPECT_TRUE(contains(testing::read_text(system_logs_dir() / "Morvane Launcher.log"),
                         "Outil : échéance passée : Outil sera fermée à "))
        << "who was told is logged";
    // Told once: the worker cannot have them told again, nor earlier than the record says.
    FrontRun front{
        .install_setting = default_install_dir(), .deferred_run = true, .deadlines = {0, 0.05}};
    const ChannelMessage notice{static_cast<std::uint8_t>(AgentRequest::Notice), id, {}};
    EXPECT_EQ(answer_request(notice, front)->outcome.error(), "pas d'avis à donner pour Outil");
    EXPECT_EQ(poste({"mettre-a-jour", "--differees"}).status, 0) << "within the notice";
    EXPECT_EQ(::kill(open, 0), 0) << "nothing quit before the notice ends";
    std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(*noticed.notice_ends) +
                                  std::chrono::seconds(1));
    const Run forced = poste({"mettre-a-jour", "--differees"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_bundle_info(bundle)->version, "3.0");
    ::waitpid(open, nullptr, 0);
    EXPECT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }))
        << "reopened for its user: " << testing::read_text(starts);
    EXPECT_TRUE(read_outcome_record(request_outcomes_path()).pending.empty());
    EXPECT_FALSE(silent_server.connected_to());
    EXPECT_GE(seen, 4) << "the worker was seen at work";
    testing::kill_all(executable);
}

// The uids of the processes named `name` running now whose command line, or their parent's,
// holds `mark` (other tests run beside).
std::vector<uid_t> uids_of(const std::string& name, const std::string& mark) {
    std::vector<uid_t> uids;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::ifstream status(process.path() / "status");
        std::string line;
        bool named = false;
        std::optional<uid_t> uid;
        std::string parent;
        while (std::getline(status, line)) {
            if (line == "Name:\t" + name) {
                named = true;
            } else if (line.starts_with("Uid:")) {
                uid = static_cast<uid_t>(std::stoul(line.substr(4)));
            } else if (line.starts_with("PPid:\t")) {
                parent = line.substr(6);
            }
        }
        if (!named || !uid) {
            continue;
        }
        const std::string own = testing::read_text(process.path() / "cmdline");
        const std::string theirs = testing::read_text(fs::path("/proc") / parent / "cmdline");
        if (own.find(mark) != std::string::npos || theirs.find(mark) != std::string::npos) {
            uids.push_back(*uid);
        }
    }
    return uids;
}

// An app of a megabyte of noise and a small text: an update that changes the text alone takes
// the file list's road, whose one object the worker decompresses.
struct NoisyApp {
    fs::path bundle;
    std::string noise;
    void publish_version(const std::function<void()>& publish, const std::string& version,
                         const std::string& text) const {
        testing::write_text(bundle / "Contents/Info.plist", testing::info_plist_bytes({
                                                                .bundle_id = "com.quelbrin.lent",
                                                                .short_version = version,
                                                                .executable = "Lent",
                                                            }));
        testing::write_text(bundle / "Contents/Resources/texte.txt", text);
        publish();
    }
};

NoisyApp make_noisy_app(const fs::path& suite) {
    NoisyApp app{testing::make_fake_bundle(
                     suite, "Lent.app", {.bundle_id = "com.quelbrin.lent", .executable = "Lent"}),
                 testing::noise(1u << 20, 42)};
    testing::write_text(app.bundle / "Contents/Resources/bruit.bin", app.noise);
    return app;
}

// The superuser's run talks to the network as another account, and decompresses nothing itself:
// every curl of an install and an update from a slow server (the catalogue, the file list, the
// archive, the objects) runs as "nobody", or as the account the administrator names, and so does
// the worker that decompresses the update's object; an account that cannot serve stops the run
// before any transfer.
TEST_F(SuperuserTest, TheNetworkIsTalkedToAsAnAccountOfItsOwn) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    testing::HttpsServer slow(root() / "lent", "400k");
    const auto serve = [&] {
        fs::remove_all(slow.www() / "dist");
        fs::copy(server.www() / "dist", slow.www() / "dist", fs::copy_options::recursive);
    };
    serve();
    ::setenv("MORVANE_TEST_SERVER", (slow.base_url() + "/dist").c_str(), 1);
    struct Seen {
        std::vector<uid_t> curl, workers;
        std::set<std::string> roads; // the whole tool's processes: their ids
    };
    const auto watched = [&](const std::vector<std::string>& args, Seen& seen) {
        std::atomic<bool> done = false;
        std::thread watch([&] {
            while (!done) {
                for (const uid_t uid : uids_of("curl", slow.base_url())) {
                    seen.curl.push_back(uid);
                }
                for (const uid_t uid : uids_of("morvane-travail", args.front())) {
                    seen.workers.push_back(uid);
                }
                seen.roads.merge(identities_of("morvane-poste-o", system()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const Run run = poste(args);
        done = true;
        watch.join();
        return run;
    };
    const auto uids = [](const std::vector<uid_t>& seen) {
        return std::set<uid_t>(seen.begin(), seen.end());
    };
    const fs::path installed = default_install_dir() / "Lent.app";

    Seen install;
    const Run first = watched({"installer", "lent"}, install);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/bruit.bin"), app.noise);
    EXPECT_EQ(uids(install.curl), std::set<uid_t>{nobody}) << "curl was seen at work";
    // The road itself, all of it the worker's: every id of its processes nobody's.
    const std::string id = std::to_string(nobody);
    const std::string nobodys =
        "Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id + "\nGroups:\t" + id + " \n";
    EXPECT_EQ(install.roads, std::set<std::string>{nobodys});
    EXPECT_TRUE(not_the_systems(installed).empty()) << "and its copy is the system's";

    // Each worker started says whose it is, then becomes the real one.
    const fs::path said = root() / "travailleurs";
    const fs::path wrapper = root() / "travailleur-temoin";
    testing::write_text(wrapper, "#!/bin/sh\nid -u >> '" + said.native() + "'\nexec '" +
                                     worker_program().native() + "'\n");
    ::chmod(wrapper.c_str(), 0755);
    testing::write_text(said, "");
    ::chmod(said.c_str(), 0666);
    ::setenv("MORVANE_TEST_WORKER_PROGRAM", wrapper.c_str(), 1);
    // A byte of the noise in every 4 KiB changes too, as addresses do when code moves: its
    // binary patch, smaller than zstd's, is applied by the worker.
    std::string noise = app.noise;
    for (std::size_t at = 0; at < noise.size(); at += 4096) {
        noise[at] = static_cast<char>(noise[at] + 16);
    }
    testing::write_text(app.bundle / "Contents/Resources/bruit.bin", noise);
    app.publish_version(publisher(), "2.0", "seconde");
    serve();
    Seen update;
    const Run second = watched({"mettre-a-jour", "lent"}, update);
    ::unsetenv("MORVANE_TEST_WORKER_PROGRAM");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/texte.txt"), "seconde");
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/bruit.bin"), noise);
    const std::vector<std::string> requested = slow.requested_paths();
    EXPECT_TRUE(std::any_of(requested.begin(), requested.end(), [](const std::string& path) {
        return path.ends_with(".mvb") || path.ends_with(".mvw");
    })) << "the noise came as its binary patch";
    EXPECT_FALSE(uids(update.curl).contains(0));
    EXPECT_EQ(testing::read_text(said), std::to_string(nobody) + "\n")
        << "the object was decompressed by one worker, nobody's";
    EXPECT_FALSE(uids(update.workers).contains(0));
    EXPECT_EQ(update.roads, std::set<std::string>{nobodys});

    testing::write_text(managed_settings_path(), R"({"compte_travail": "daemon"})");
    fs::remove_all(installed);
    Seen named;
    ASSERT_EQ(watched({"installer", "lent"}, named).status, 0);
    EXPECT_EQ(uids(named.curl), std::set<uid_t>{1}) << "daemon's";

    testing::write_text(managed_settings_path(), R"({"compte_travail": "personne-de-ce-nom"})");
    const Run refused = poste({"liste", "--source", "en-ligne"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "Erreur : compte de travail « personne-de-ce-nom » introuvable.\n");
}

// A listing by the superuser is two processes: the privileged front, and the whole tool run as
// the transfer account (all four of its ids nobody's, no other group), which reads the station and
// the server and asks the front for the system's files: the log (its lines the superuser's run's,
// as ever), the newest catalogue accepted, the administrator's report. The worker's cache is its
// own; the front keeps its own record of the catalogue whatever the worker says.
TEST_F(SuperuserTest, AListingIsTheWorkersRoadAndTheSystemsFilesStayTheFronts) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    testing::HttpsServer slow(root() / "lent", "100k");
    talk_to(slow);
    const fs::path reports = root() / "rapports";
    fs::create_directory(reports);
    testing::write_text(managed_settings_path(),
                        nlohmann::json{{"rapport", reports}, {"clef", 1}}.dump());

    Run listed;
    const std::set<std::string> workers = tools_seen_while(system(), [&] {
        listed = poste({"liste", "--source", "en-ligne"});
    });
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.out, "Lent")) << listed.out;
    const std::string id = std::to_string(nobody);
    const std::string nobodys =
        "Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id + "\nGroups:\t" + id + " \n";
    EXPECT_EQ(workers, std::set<std::string>{nobodys});

    const struct stat cache = status_of(system_cache_dir() / "travail");
    EXPECT_EQ(cache.st_uid, nobody);
    EXPECT_EQ(cache.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(system_cache_dir() / "travail/en_ligne"));
    EXPECT_FALSE(fs::exists(system_cache_dir() / "en_ligne"))
        << "the superuser's cache is not the worker's";
    const fs::path accepted = settings_dir(RunScope::system()) / "catalogue-publication.sha256";
    EXPECT_EQ(status_of(accepted).st_uid, 0u);
    const std::string kept = testing::read_text(accepted);
    const std::vector<std::string> written = list_folder(reports);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(status_of(reports / written.front()).st_uid, 0u);
    EXPECT_EQ(nlohmann::json::parse(testing::read_text(reports / written.front()))["utilisateur"],
              "root");
    // The file's warning, logged once, by the worker, in the superuser's run's name.
    const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
    std::istringstream lines(log);
    std::vector<std::string> logged;
    for (std::string line; std::getline(lines, line);) {
        logged.push_back(line.substr(line.find(']') + 1));
    }
    EXPECT_EQ(logged, std::vector<std::string>{" morvane-poste (root) : réglages de "
                                               "l'administrateur : " +
                                               managed_settings_path().native() +
                                               " : clé inconnue « clef » ignorée"});

    // What the worker may ask of the front, it asks as a value the front checks and keeps only
    // when newer: an older catalogue changes nothing, a malformed one is refused.
    FrontRun run{.managed = read_managed_settings()};
    const auto asked = [&](AgentRequest request, std::string payload) {
        return answer_request({static_cast<std::uint8_t>(request), std::move(payload), {}}, run);
    };
    const std::string older = "1 " + std::string(64, 'a');
    ASSERT_TRUE(asked(AgentRequest::AcceptedCatalogue, older));
    EXPECT_TRUE(asked(AgentRequest::AcceptedCatalogue, older)->outcome);
    EXPECT_EQ(testing::read_text(accepted), kept);
    for (const char* wrong : {"", "12", "x ", "-1 0000", "7 zz"}) {
        EXPECT_EQ(asked(AgentRequest::AcceptedCatalogue, wrong)->outcome.error(),
                  "catalogue accepté illisible")
            << wrong;
    }
    EXPECT_EQ(testing::read_text(accepted), kept);
    // Outside the table, or with files passed where none go: no answer, the worker's run ends.
    EXPECT_FALSE(answer_request({77, "", {}}, run));
    std::vector<Descriptor> files;
    files.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(
        answer_request({static_cast<std::uint8_t>(AgentRequest::Log), "x", std::move(files)}, run));
}

// A worker that lies about what it decompressed, or dies, gets nothing of its own installed: its
// content fails its SHA-256 (or its size), the file list's road is left, and the update comes
// whole from its verified archive; nothing is left half made.
TEST_F(SuperuserTest, AWorkerThatLiesOrDiesGetsNothingOfItsOwnInstalled) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    const Run first = poste({"installer", "lent"});
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path installed = default_install_dir() / "Lent.app";
    ::setenv("MORVANE_TEST_WORKER_PROGRAM", MORVANE_LYING_WORKER, 1);
    int version = 1;
    for (const char* lie : {"octet", "plus", "muet", "meurt"}) {
        ::setenv("MORVANE_TEST_WORKER_LIE", lie, 1);
        const std::string text = std::string("texte de la ") + lie;
        app.publish_version(publisher(), std::to_string(++version) + ".0", text);
        const Run updated = poste({"mettre-a-jour", "lent"});
        EXPECT_EQ(updated.status, 0) << lie << ": " << updated.err;
        EXPECT_EQ(read_bundle_info(installed)->version, std::to_string(version) + ".0") << lie;
        EXPECT_EQ(testing::read_text(installed / "Contents/Resources/texte.txt"), text) << lie;
        EXPECT_EQ(testing::read_text(installed / "Contents/Resources/bruit.bin"), app.noise);
        for (const std::string& item : testing::tree_of(default_install_dir())) {
            EXPECT_FALSE(item.starts_with(".Lent.app.morvane-")) << lie << ": " << item;
        }
        EXPECT_TRUE(not_the_systems(installed).empty()) << lie;
        const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
        EXPECT_NE(
            log.find("delta : Lent " + std::to_string(version) + ".0 : archive entière (objet "),
            std::string::npos)
            << lie << ": the object the worker made was refused: " << log;
    }
    ::unsetenv("MORVANE_TEST_WORKER_PROGRAM");
    ::unsetenv("MORVANE_TEST_WORKER_LIE");
}

// The archive is unpacked as the transfer account, and what it made is never installed as it
// made it: an unpacker that changes a byte, adds a file, renames one, sets a set-user-ID bit,
// puts a link out of the bundle in place of a file, or dies halfway, gets nothing installed and
// leaves the disk as it was; the honest one could neither write in the install folder nor read
// a user's file.
TEST_F(SuperuserTest, AnUnpackerThatLiesOrDiesGetsNothingInstalled) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    const fs::path installed = default_install_dir() / "Lent.app";
    const fs::path secret = root() / "marie" / "secret";
    testing::write_text(secret, "à marie");
    ::chmod(secret.c_str(), 0600);
    ::chmod(secret.parent_path().c_str(), 0700);
    give(secret.parent_path(), other_user);
    const fs::path tried = root() / "essais";
    testing::write_text(tried, "");
    ::chmod(tried.c_str(), 0666);
    const std::string real = resolve_tool_program("/usr/bin/ditto");
    const auto unpacker = [&](const std::string& name, const std::string& then) {
        const fs::path script = root() / ("depaqueteur-" + name);
        testing::write_script(script, "'" + real +
                                          "' \"$@\" || exit 1\n[ \"$1\" = -x ] || exit 0\n"
                                          "r=Lent.app/Contents/Resources\n" +
                                          then + "\n");
        ::chmod(script.c_str(), 0755);
        ::setenv("MORVANE_TEST_UNPACKER", script.c_str(), 1);
    };

    unpacker("honnete", "touch '" + default_install_dir().native() + "/intrus' && echo écrit >> '" +
                            tried.native() + "'\ncat '" + secret.native() + "' >> '" +
                            tried.native() + "'\nexit 0");
    const Run honest = poste({"installer", "lent"});
    ASSERT_EQ(honest.status, 0) << honest.err;
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/texte.txt"), "première");
    EXPECT_EQ(testing::read_text(tried), "");
    EXPECT_TRUE(not_the_systems(installed).empty());
    fs::remove_all(installed);

    const testing::DiskRecord before = testing::record_disk({default_install_dir()});
    // What the unpacker's own judge sees is refused as an unreadable archive; what only the
    // signed list shows, by the superuser's copy of it, naming the fault.
    const std::string unreadable = "Archive illisible (ditto).";
    const std::string refused = "copie refusée : ";
    const struct {
        const char* lie;
        std::string script;
        std::string logged;
        std::string said;
    } lies[] = {
        {"octet", "printf X | dd of=$r/texte.txt bs=1 count=1 conv=notrunc 2>/dev/null",
         "contenu autre que dans la liste : Lent.app/Contents/Resources/texte.txt", refused},
        {"ajout", "echo intrus > $r/intrus.txt",
         "élément que la liste ne nomme pas : Contents/Resources/intrus.txt", refused},
        {"renomme", "mv $r/texte.txt $r/autre.txt",
         "élément que la liste ne nomme pas : Contents/Resources/autre.txt", refused},
        {"setuid", "chmod u+s Lent.app/Contents/MacOS/Lent",
         "bit set-user-ID ou set-group-ID : Lent.app/Contents/MacOS/Lent", unreadable},
        {"lien", "rm $r/texte.txt && ln -s ../../../../essais $r/texte.txt",
         "lien symbolique qui sort de Lent.app : Lent.app/Contents/Resources/texte.txt",
         unreadable},
        {"meurt", "kill -9 $$", "le dépaquetage a échoué", unreadable},
    };
    for (const auto& [lie, script, logged, said] : lies) {
        unpacker(lie, script);
        const Run run = poste({"installer", "lent"});
        EXPECT_NE(run.status, 0) << lie;
        const std::string expected = "Lent : " + (said == refused ? refused + logged : said);
        EXPECT_NE(run.err.find(expected), std::string::npos) << lie << ": " << run.out << run.err;
        EXPECT_EQ(testing::disk_changes(before, testing::record_disk({default_install_dir()})), "")
            << lie;
        const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
        EXPECT_NE(log.find(logged), std::string::npos) << lie << ": " << log;
    }
    ::unsetenv("MORVANE_TEST_UNPACKER");
    EXPECT_EQ(testing::read_text(tried), "");
}

// The front takes nothing of the worker on its word. A copy is placed only as a version of the
// catalogue the front verified itself, proven by that version's file list or its archive, under
// the name the front's own finding gives; the rest of the table is refused outside this
// station's apps and folders. A version published without a list comes as its archive, which the
// front unpacks as the account, as ever.
TEST_F(SuperuserTest, TheFrontPlacesOnlyWhatItsVerifiedCatalogueProves) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    const fs::path dist = server.www() / "dist";
    const fs::path version = dist / "apps/com.quelbrin.lent/1.0";
    const fs::path list = version / "arbre.json.zst";
    fs::path zip;
    for (const auto& item : fs::directory_iterator(version)) {
        zip = item.path().extension() == ".zip" ? item.path() : zip;
    }
    ASSERT_FALSE(zip.empty());
    // What the worker would hand over: its copy, readable by the account, and a changed one.
    const fs::path depot = root() / "depot", changed = root() / "change";
    for (const fs::path& folder : {depot, changed}) {
        fs::create_directories(folder);
        fs::copy(app.bundle, folder / "Lent.app", fs::copy_options::recursive);
    }
    std::fstream(changed / "Lent.app/Contents/Resources/texte.txt").put('P');
    const fs::path installed = default_install_dir() / "Lent.app";

    set_server_settings({server.base_url() + "/dist", public_key});
    FrontRun run{.account = {nobody, nobody}, .install_setting = default_install_dir()};
    const auto ask = [&](AgentRequest request, std::string payload,
                         const std::vector<fs::path>& files) {
        ChannelMessage message{static_cast<std::uint8_t>(request), std::move(payload), {}};
        for (const fs::path& file : files) {
            message.files.emplace_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        }
        return answer_request(message, run);
    };
    const auto place = [](PlacementAsked::Form form, const std::string& id,
                          const std::string& name) {
        return placement_payload({.form = form, .bundle_id = id, .copy_name = name});
    };
    const auto copy = PlacementAsked::Form::Copy, archive = PlacementAsked::Form::Archive;
    const std::string lent = "com.quelbrin.lent";

    EXPECT_EQ(
        ask(AgentRequest::Place, place(copy, lent, "Lent.app"), {depot, list})->outcome.error(),
        "aucun catalogue vérifié");
    EXPECT_EQ(ask(AgentRequest::Catalogue, "", {dist / "catalogue.json", zip})->outcome.error(),
              "catalogue illisible")
        << "a signature file of more than a signature";
    EXPECT_EQ(ask(AgentRequest::Catalogue, "", {dist / "catalogue.json", dist / "catalogue.json"})
                  ->outcome.error(),
              "Catalogue en ligne non authentique : signature refusée.");
    ASSERT_TRUE(
        ask(AgentRequest::Catalogue, "", {dist / "catalogue.json", dist / "catalogue.json.sig"})
            ->outcome);
    const struct {
        const char* what;
        std::string payload;
        std::vector<fs::path> files;
        std::string refusal;
    } refused[] = {
        {"illisible", "copie\n" + lent + "\n", {depot, list}, "mise en place illisible"},
        {"inconnue",
         place(copy, "com.quelbrin.autre", "Lent.app"),
         {depot, list},
         "app absente du catalogue : com.quelbrin.autre"},
        {"sans liste", place(copy, lent, "Lent.app"), {depot}, "mise en place illisible"},
        {"autre liste",
         place(copy, lent, "Lent.app"),
         {depot, dist / "catalogue.json"},
         "liste de fichiers d'aucune version du catalogue"},
        {"autre archive",
         place(archive, lent, "Lent.app"),
         {list},
         "archive d'aucune version du catalogue"},
        {"archive seule",
         place(archive, lent, "Lent.app"),
         {zip},
         "archive sans sa liste de fichiers"},
        {"autre nom",
         place(copy, lent, "Autre.app"),
         {depot, list},
         "copie d'un autre nom que sa destination : Autre.app"},
        {"changée",
         place(copy, lent, "Lent.app"),
         {changed, list},
         "copie refusée : contenu autre que dans la liste : "
         "Lent.app/Contents/Resources/texte.txt"},
        {"verrou ailleurs", lent + "\n/etc", {}, "verrou hors des dossiers de ce poste : /etc"},
        {"ouverte ailleurs", "/usr/bin", {}, "pas une app installée de ce poste : /usr/bin"},
        {"d'avance ailleurs", "../" + lent, {}, "identifiant illisible"},
    };
    const std::map<std::string, AgentRequest> kinds{{"verrou ailleurs", AgentRequest::AppLock},
                                                    {"ouverte ailleurs", AgentRequest::OpenBy},
                                                    {"d'avance ailleurs", AgentRequest::DropAhead}};
    for (const auto& [what, payload, files, refusal] : refused) {
        const auto kind = kinds.find(what);
        const std::optional<AgentAnswer> answer =
            ask(kind == kinds.end() ? AgentRequest::Place : kind->second, payload, files);
        ASSERT_TRUE(answer) << what;
        EXPECT_FALSE(answer->outcome) << what;
        if (!answer->outcome) {
            EXPECT_EQ(answer->outcome.error(), refusal) << what;
        }
        EXPECT_FALSE(fs::exists(installed)) << what;
    }
    const std::optional<AgentAnswer> placed =
        ask(AgentRequest::Place, place(copy, lent, "Lent.app"), {depot, list});
    ASSERT_TRUE(placed && placed->outcome) << placed->outcome.error();
    EXPECT_EQ(*placed->outcome, installed.native());
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/bruit.bin"), app.noise);
    EXPECT_TRUE(not_the_systems(installed).empty());
    // An installed copy's lock lies in its own folder, whatever install folder the run names.
    run.install_setting = root() / "ailleurs";
    const std::optional<AgentAnswer> lock =
        ask(AgentRequest::AppLock, lent + "\n" + default_install_dir().native(), {});
    ASSERT_TRUE(lock && lock->outcome) << lock->outcome.error();
    EXPECT_EQ(lock->files.size(), 1u);
    run.install_setting = default_install_dir();
    fs::remove_all(installed);

    // The same version published without its list, signed again: it comes as its archive.
    nlohmann::json catalogue = nlohmann::json::parse(testing::read_text(dist / "catalogue.json"));
    for (auto& listed : catalogue["apps"]) {
        listed["mac"].erase("arbre");
    }
    catalogue["publication"] = catalogue["publication"].get<std::uint64_t>() + 1;
    const std::string text = catalogue.dump();
    const testing::SigningKey key;
    testing::write_text(dist / "catalogue.json", text);
    testing::write_text(dist / "catalogue.json.sig", key.sign(text));
    ::setenv("MORVANE_TEST_PUBLISHER_KEY", key.public_key_text().c_str(), 1);
    const Run whole = poste({"installer", "lent"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(testing::read_text(installed / "Contents/Resources/bruit.bin"), app.noise);
    EXPECT_TRUE(not_the_systems(installed).empty());
    const std::string log = testing::read_text(system_logs_dir() / "Morvane Launcher.log");
    EXPECT_TRUE(contains(log, "installé : Lent 1.0 : " + server.base_url() + "/dist/apps/" + lent +
                                  "/1.0/" + zip.filename().native()));
    EXPECT_FALSE(contains(log, "delta : Lent")) << "no list, no file list's road";
}

// From a source folder the worker only chooses: the front copies the bundle from its own source
// folder as the run of one process would, and only the app the worker named, under the name its
// destination has. A source folder only the superuser may list stays a run of one process.
TEST_F(SuperuserTest, FromASourceFolderTheFrontCopiesOnlyThatFoldersBundleOfTheApp) {
    testing::make_fake_bundle(suite(), "Outil.app", {.bundle_id = "com.quelbrin.outil"});
    testing::make_fake_bundle(suite(), "Autre.app", {.bundle_id = "com.quelbrin.autre"});
    FrontRun run{.account = {nobody, nobody}, .install_setting = default_install_dir()};
    const auto ask = [&](const std::string& id, const std::string& copy_name,
                         const std::string& source, bool with_file = false) {
        ChannelMessage message{static_cast<std::uint8_t>(AgentRequest::Place),
                               placement_payload({.form = PlacementAsked::Form::Folder,
                                                  .bundle_id = id,
                                                  .copy_name = copy_name,
                                                  .source = source}),
                               {}};
        if (with_file) {
            message.files.emplace_back(::open(suite().c_str(), O_RDONLY | O_CLOEXEC));
        }
        return answer_request(message, run)->outcome;
    };
    const std::string outil = "com.quelbrin.outil";
    EXPECT_EQ(ask(outil, "Outil.app", "Outil.app").error(), "aucun dossier source");
    run.source_folder = suite();
    const struct {
        const char* what;
        std::string id, copy_name, source;
        bool with_file;
        std::string refusal;
    } refused[] = {
        {"another app's bundle", outil, "Outil.app", "Autre.app", false,
         "pas l'app com.quelbrin.outil dans le dossier source : Autre.app"},
        {"a bundle the folder lacks", outil, "Outil.app", "Absente.app", false,
         "pas l'app com.quelbrin.outil dans le dossier source : Absente.app"},
        {"out of the folder", outil, "Outil.app", "../partage/Outil.app", false,
         "mise en place illisible"},
        {"not a bundle", outil, "Outil.app", "Outil", false, "mise en place illisible"},
        {"a file handed over", outil, "Outil.app", "Outil.app", true, "mise en place illisible"},
        {"another name", outil, "Autre.app", "Outil.app", false,
         "copie d'un autre nom que sa destination : Autre.app"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ask(c.id, c.copy_name, c.source, c.with_file).error(), c.refusal) << c.what;
    }
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app"));
    EXPECT_FALSE(fs::exists(default_install_dir() / "Autre.app"));
    const Result<std::string> placed = ask(outil, "Outil.app", "Outil.app");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->bundle_id, outil);
    EXPECT_TRUE(not_the_systems(default_install_dir() / "Outil.app").empty());

    // Closed to others: the run is the whole tool's as the superuser, and reads it as ever.
    fs::permissions(suite(), fs::perms::owner_all);
    Run closed;
    const std::set<std::string> tools = tools_seen_while(system(), [&] {
        closed = poste({"installer", "autre", "--source", suite().native()});
    });
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_TRUE(fs::exists(default_install_dir() / "Autre.app"));
    for (const std::string& ids : tools) {
        EXPECT_TRUE(ids.starts_with("Uid:\t0\t")) << ids;
    }
}

// The worker killed while it downloads: the run fails, nothing is installed, and nothing of the
// install is left in the install folder or the front's own cache; what a cut run left in the
// worker's own goes with the next install of the app.
TEST_F(SuperuserTest, AWorkerKilledMidRunLeavesNothingInstalled) {
    const NoisyApp app = make_noisy_app(suite());
    app.publish_version(publisher(), "1.0", "première");
    testing::HttpsServer slow(root() / "lent", "100k");
    talk_to(slow);
    std::atomic<bool> done = false;
    std::thread killer([&] {
        // This test's run at its archive's download: that curl under way.
        const auto downloading = [&] {
            for (const Process& curl : processes_of("curl", system())) {
                const fs::path command = fs::path("/proc") / std::to_string(curl.pid) / "cmdline";
                if (testing::read_text(command).find(".zip") != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
        while (!done && !downloading()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const Process& worker : processes_of("morvane-poste-o", system())) {
            ::kill(worker.pid, SIGKILL);
        }
    });
    const Run run = poste({"installer", "lent"});
    done = true;
    killer.join();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(testing::read_text(system_logs_dir() / "Morvane Launcher.log"),
                         "travail interrompu (signal 9)"));
    EXPECT_FALSE(fs::exists(default_install_dir() / "Lent.app"));
    // The folder made for the install keeps its icon and its locks, nothing of the install.
    for (const std::string& item : list_folder(default_install_dir())) {
        EXPECT_TRUE(item == ".morvane-verrous" || item == "Icon\r") << item;
    }
    EXPECT_TRUE(!fs::exists(system_cache_dir() / "archives") ||
                list_folder(system_cache_dir() / "archives").empty());

    // A copy a cut run left half made in the worker's cache goes with the app's next install.
    const fs::path copies = system_cache_dir() / "travail/copies";
    const fs::path left = copies / ".Lent.app.morvane-abcdef";
    fs::create_directories(left / "Lent.app/Contents");
    testing::write_text(left / "Lent.app/Contents/moitie", "à moitié");
    give(copies, nobody);
    ::setenv("MORVANE_TEST_SERVER", (server.base_url() + "/dist").c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", (root() / "https/ca.crt").c_str(), 1); // the first server's
    const Run again = poste({"installer", "lent"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(list_folder(copies), std::vector<std::string>{});
}

// The staging folder swapped for a link while the superuser's copy is held: the copy is made in
// the folder it opened, nothing the link leads to changes, and the install fails cleanly.
TEST_F(SuperuserTest, AStagingFolderSwappedForALinkChangesNothingOutside) {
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
                                   default_install_dir(),
                                   {.may_relaunch = false,
                                    .open_app = {OpenAppRule::Kind::Defer},
                                    .scope = RunScope::system()});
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

    EXPECT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "copie refusée : le dossier de travail a été déplacé");
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root() / "dehors", secret})), "");
    EXPECT_EQ(status_of(secret).st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app"));
}

// The window's self-service run as a user of the Mac: asks for `action` on the app, then
// follows the answer; what it printed (its request's identity, the card's text, the bottom
// line) once it has its answer, within a minute.
std::future<Result<ToolOutput>> ask_from_window(unsigned uid, const std::string& bundle_id,
                                                const std::string& action) {
    return std::async(std::launch::async, [=] {
        return testing::run_as_user(uid, MORVANE_SELF_SERVICE_WINDOW, {bundle_id, action, "60"});
    });
}

std::string printed(const Result<ToolOutput>& output) {
    return output ? output->stdout_bytes + output->stderr_bytes : output.error();
}

// A process of the test's that ends with the scope, whatever the test's outcome.
struct Ended {
    explicit Ended(int pid) : pid(pid) {}
    Ended(const Ended&) = delete;
    Ended& operator=(const Ended&) = delete;
    ~Ended() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    int pid;
};

class SelfServiceTest : public SuperuserTest {
  protected:
    void SetUp() override {
        SuperuserTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        make_app("Outil", "com.quelbrin.outil", "1.0", suite());
    }

    // The administrator installs the apps, from the suite folder.
    void administer(const nlohmann::json& more = nlohmann::json::object()) {
        nlohmann::json settings{{"source", suite().native()}, {"mises_a_jour", "administrateur"}};
        settings.update(more);
        testing::write_text(managed_settings_path(), settings.dump());
    }

    // Waits until the spool holds that many entries (the superuser may list it).
    static bool spool_holds(std::size_t count) {
        return testing::eventually([&] { return list_folder(requests_dir()).size() == count; });
    }

    static std::string log() {
        return testing::read_text(system_logs_dir() / "Morvane Launcher.log");
    }
};

// Two users ask for the same app from their windows, the second after flooding the spool: the
// first request is done, whoever's files come after, and each window is told what came of its
// own request: the second one's says it was asked already. From a folder as from the server its
// worker does the requests, the front reads the spool.
TEST_F(SelfServiceTest, EachUsersWindowFollowsItsOwnRequestWhateverOthersAsk) {
    for (const bool online : {false, true}) {
        if (online) {
            administer(nlohmann::json::object({{"source", "en-ligne"}}));
            publish();
        } else {
            administer();
            EXPECT_FALSE(write_request({"com.quelbrin.outil", RequestedAction::Install}).ok())
                << "no spool before the agent made it";
        }
        ASSERT_EQ(poste({"demandes"}).status, 0);
        EXPECT_EQ(status_of(requests_dir()).st_mode & 07777, 01733u);

        std::future<Result<ToolOutput>> first =
            ask_from_window(other_user, "com.quelbrin.outil", "installer");
        ASSERT_TRUE(spool_holds(1));
        const Result<ToolOutput> flood = testing::run_as_user(
            nobody, "/bin/sh",
            {"-c",
             "i=0; while [ $i -lt 30 ]; do printf '%s' \"$1\" > \"$0/flot$i\" || exit 1; "
             "i=$((i+1)); done",
             requests_dir().native(),
             R"({"bundle": "com.quelbrin.outil", "action": "desinstaller"})"});
        ASSERT_TRUE(flood && flood->exit_ok) << printed(flood);
        std::future<Result<ToolOutput>> second =
            ask_from_window(nobody, "com.quelbrin.outil", "desinstaller");
        ASSERT_TRUE(spool_holds(32));

        const Run agent = poste({"demandes"});
        EXPECT_EQ(agent.status, 0) << agent.err;
        EXPECT_TRUE(fs::exists(system_cache_dir() / "travail")) << "the worker's own cache";
        EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "1.0");
        EXPECT_EQ(list_folder(requests_dir()), std::vector<std::string>{});

        const Result<ToolOutput> answered_first = first.get();
        ASSERT_TRUE(answered_first && answered_first->exit_ok) << printed(answered_first);
        EXPECT_TRUE(contains(answered_first->stdout_bytes, "\nligne : App : Outil"))
            << printed(answered_first);
        const Result<ToolOutput> answered_second = second.get();
        ASSERT_TRUE(answered_second && answered_second->exit_ok) << printed(answered_second);
        EXPECT_TRUE(contains(answered_second->stdout_bytes,
                             "carte : déjà demandée pour une installation : redemander une fois "
                             "celle-ci faite.\n"))
            << printed(answered_second);

        // Each answer is kept with who asked, for that user's window alone.
        std::map<unsigned, std::string> results;
        for (const auto& [id, answer] : read_outcome_record(request_outcomes_path()).requests) {
            results[answer.uid] = std::string(result_word(answer.outcome.result));
        }
        EXPECT_EQ(results,
                  (std::map<unsigned, std::string>{{other_user, "fait"}, {nobody, "echec"}}));
        EXPECT_EQ(status_of(request_outcomes_path()).st_mode & 0777, 0644u);
        EXPECT_TRUE(contains(log(), "déjà demandée (de " + std::to_string(other_user) + ")"))
            << log();
        fs::remove_all(default_install_dir() / "Outil.app");
        fs::remove(request_outcomes_path());
    }
}

// Someone has the app open: a user's request to uninstall it waits, as an update would, and the
// asking user's card says whose it is.
TEST_F(SelfServiceTest, AnUninstallOfAnAppAnotherUserHasOpenIsDeferredNamingThem) {
    const std::string executable = testing::unique_name("Ouv");
    const std::string id = "com.quelbrin." + executable; // the quit reaches a whole identifier
    const fs::path theirs = root() / "autrui";
    fs::create_directories(theirs);
    testing::write_text(theirs / "starts", "");
    give(theirs, other_user);
    testing::make_fake_bundle(suite(), "Outil.app",
                              testing::recording_app(id, executable, theirs / "starts"));
    administer();
    ASSERT_EQ(poste({"installer", "outil"}).status, 0);
    const fs::path bundle = default_install_dir() / "Outil.app";
    const int open = testing::launch_as_other_user(bundle / "Contents/MacOS" / executable);
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, executable); }));

    std::future<Result<ToolOutput>> asked = ask_from_window(nobody, id, "desinstaller");
    ASSERT_TRUE(spool_holds(1));
    const Run agent = poste({"demandes"});
    EXPECT_EQ(agent.status, 4) << agent.err;
    EXPECT_TRUE(fs::exists(bundle)) << "the open app stays";
    const Result<ToolOutput> answered = asked.get();
    EXPECT_TRUE(contains(printed(answered), "carte : désinstallation différée, ouverte par " +
                                                std::to_string(other_user) + ".\n"))
        << printed(answered);
    testing::kill_all(executable);
    ::waitpid(open, nullptr, 0);
}

// What another user leaves in the spool is data: each file is refused or taken, whatever it is
// (a link, a FIFO, a folder 1,100 levels deep, a flood), and the spool is left empty.
TEST_F(SelfServiceTest, HostileFilesOfAnotherUserAreRefusedAndTheSpoolEmpties) {
    make_app("Autre", "com.quelbrin.autre", "1.0", suite());
    make_app("Exclue", "com.quelbrin.exclue", "1.0", suite());
    administer({{"exclues", {"com.quelbrin.exclue"}}});
    ASSERT_EQ(poste({"installer", "outil"}).status, 0);
    ASSERT_EQ(poste({"demandes"}).status, 0);
    const fs::path target = root() / "cible";
    const std::string request = R"({"bundle": "com.quelbrin.autre", "action": "installer"})";
    testing::write_text(target, request);
    std::string deep = "profond";
    for (int level = 0; level < 1100; ++level) {
        deep += "/d";
    }
    const std::string attacks = R"(
        cd "$0" || exit 1
        printf '%s' '{"bundle": "com.quelbrin.inconnue", "action": "installer"}' > inconnue
        printf '%s' '{"bundle": "../../../../etc", "action": "desinstaller"}' > chemin
        head -c 2000000 /dev/zero | tr '\0' x > enorme
        printf '%s' '{"bundle": "com.quelbrin.autre", "action": "installer", "x": 1}' > en-trop
        printf '%s' 'installer com.quelbrin.autre' > pas-du-json
        printf '%s' '{"bundle": "com.quelbrin.exclue", "action": "installer"}' > exclue
        ln -s "$1" lien
        mkdir -p dossier/dedans
        mkfifo fifo
        mkdir -p "$2"
        i=0
        while [ $i -lt 100 ]; do
            printf '%s' '{"bundle": "com.quelbrin.outil", "action": "desinstaller"}' > flot$i
            i=$((i+1))
        done
    )";
    const Result<ToolOutput> left = testing::run_as_user(
        nobody, "/bin/sh", {"-c", attacks, requests_dir().native(), target.native(), deep});
    ASSERT_TRUE(left && left->exit_ok) << printed(left);

    // As many descriptors as a Linux session gets (macOS gives 256).
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const struct rlimit usual { std::min<rlim_t>(1024, limit.rlim_max), limit.rlim_max };
    ::setrlimit(RLIMIT_NOFILE, &usual);
    const Run hostile = poste({"demandes"});
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(hostile.status, 0) << hostile.err;
    EXPECT_EQ(list_folder(requests_dir()), std::vector<std::string>{});
    EXPECT_FALSE(contains(log(), "dossier des demandes remplacé")) << "each file was removed";
    EXPECT_EQ(testing::read_text(target), request);
    EXPECT_FALSE(fs::exists(default_install_dir() / "Autre.app")) << "no hostile file was taken";
    EXPECT_FALSE(fs::exists(default_install_dir() / "Exclue.app"));
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app")) << "one of the 100 was";
    EXPECT_EQ(read_outcome_record(request_outcomes_path()).apps.at("com.quelbrin.outil").action,
              "desinstaller");
    for (const char* why :
         {"app inconnue « com.quelbrin.inconnue »", "app inconnue « ../../../../etc »",
          "plus de 1024 octets", "pas une demande", "un lien", "pas un fichier ordinaire",
          "(de nobody) : exclue par l'administrateur", "déjà demandée",
          "74 demandes retirées sans être lues (de nobody)"}) {
        EXPECT_TRUE(contains(log(), why)) << why;
    }
    const std::string logged = log();
    const Run again = poste({"demandes"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(log().find("demande refusée", logged.size()), std::string::npos)
        << "nothing was left to refuse again";
}

// Something in the spool that nobody can remove (a user's mount point stands for it): the spool
// is put aside whole and a new empty one takes its place, so that the watcher of the spool does
// not start the agent again and again; a request left meanwhile is still taken.
TEST_F(SelfServiceTest, WhatTheAgentCannotRemoveLeavesTheSpoolEmptyAllTheSame) {
    administer();
    ASSERT_EQ(poste({"demandes"}).status, 0);
    const fs::path mount_point = requests_dir() / "monte";
    fs::create_directory(mount_point);
    if (::mount("none", mount_point.c_str(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "no mount here: " << std::strerror(errno);
    }
    std::vector<fs::path> mounted{mount_point};
    const auto unmount = [&] {
        for (const auto& aside :
             fs::directory_iterator(system_settings_dir() / "demandes écartées")) {
            mounted.push_back(aside.path() / "monte");
        }
        for (const fs::path& place : mounted) {
            ::umount2(place.c_str(), MNT_DETACH);
        }
    };
    std::future<Result<ToolOutput>> asked =
        ask_from_window(other_user, "com.quelbrin.outil", "installer");
    ASSERT_TRUE(spool_holds(2));

    const Run agent = poste({"demandes"});
    EXPECT_EQ(agent.status, 0) << agent.err;
    EXPECT_EQ(list_folder(requests_dir()), std::vector<std::string>{});
    EXPECT_EQ(status_of(requests_dir()).st_mode & 07777, 01733u);
    EXPECT_TRUE(contains(log(), "dossier des demandes remplacé par un dossier vide")) << log();
    EXPECT_TRUE(fs::exists(default_install_dir() / "Outil.app"));
    EXPECT_TRUE(contains(printed(asked.get()), "ligne : App : Outil"));
    unmount();
}

// The superuser's lock of an app is its own: no other user can open it, and a lock file an
// earlier version left readable, held by another user, stops nothing.
TEST_F(SelfServiceTest, NoOtherUserCanHoldTheSuperusersLockOfAnApp) {
    ASSERT_EQ(poste({"installer", "outil", "--source", suite().native()}).status, 0);
    const fs::path locks = default_install_dir() / ".morvane-verrous";
    const fs::path lock = locks / testing::sha256_hex("com.quelbrin.outil");
    EXPECT_EQ(status_of(lock).st_mode & 07777, 0600u);
    const Result<ToolOutput> tried =
        testing::run_as_user(other_user, "/usr/bin/flock", {"-n", lock.native(), "true"});
    EXPECT_TRUE(tried && !tried->exit_ok) << "another user cannot even open it";

    fs::remove_all(locks);
    fs::create_directory(locks);
    testing::write_text(lock, "");
    ::chmod(lock.c_str(), 0644);
    const fs::path holder = testing::write_script(
        root() / "tient", "exec 9<'" + lock.native() + "' && /usr/bin/flock -x 9 && exec sleep 60");
    const Ended held(testing::launch_as_other_user(holder));
    ASSERT_TRUE(testing::eventually([&] {
        const Result<ToolOutput> free = run_tool({"/usr/bin/flock", {"-n", lock.native(), "true"}});
        return free && !free->exit_ok;
    })) << "held by the other user";

    make_app("Outil", "com.quelbrin.outil", "2.0", suite());
    const Run updated = poste({"mettre-a-jour", "--tout", "--source", suite().native()});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
}

// In a folder users share (sticky, anyone may add), what one user plants where the locks go
// never stops another's install there.
TEST_F(SelfServiceTest, WhatAUserPlantsAmongTheLocksOfASharedFolderStopsNoOneElse) {
    const fs::path their_home = root() / "nobody";
    fs::create_directories(their_home);
    give(their_home, nobody);
    ::setenv("MORVANE_TEST_USER_HOME", their_home.c_str(), 1);
    const std::string lock = testing::sha256_hex("com.quelbrin.outil");
    struct Case {
        const char* what;
        std::string plant;
    };
    const Case cases[] = {
        {"a locks folder nobody else may write in", "mkdir -m 0755 .morvane-verrous"},
        {"a FIFO at the lock's name",
         "mkdir -m 1777 .morvane-verrous && mkfifo .morvane-verrous/" + lock},
        {"a lock file closed to others", "mkdir -m 1777 .morvane-verrous && : > .morvane-verrous/" +
                                             lock + " && chmod 600 " + ".morvane-verrous/" + lock},
    };
    for (const Case& c : cases) {
        const fs::path shared = root() / "partage";
        fs::remove_all(shared);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        const Result<ToolOutput> planted =
            testing::run_as_user(other_user, "/bin/sh", {"-c", "cd \"$0\" && " + c.plant, shared});
        ASSERT_TRUE(planted && planted->exit_ok) << c.what << ": " << printed(planted);
        const Run run = poste({"installer", "outil", "--source", suite().native(), "--installation",
                               shared.native(), "--utilisateur", "nobody"});
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(status_of(shared / "Outil.app").st_uid, nobody) << c.what;
    }
}

// The superuser copies a folder source that a user can change (a folder of the studio's volume)
// as that user could read it: neither a hard link to a file of the superuser's nor a folder
// swapped for a link to one, again and again during the copies, brings it into an install.
TEST_F(SelfServiceTest, ACopyFromAFolderAUserCanChangeBringsNothingTheyCouldNotRead) {
    const fs::path shared = root() / "partage";
    const fs::path source =
        testing::make_fake_bundle(shared, "Outil.app", {.short_version = "2.0"});
    testing::write_text(source / "Contents/Resources/donnees", "à tous");
    testing::give_to_other_user(shared);
    const fs::path secret = root() / "secret";
    fs::create_directory(secret);
    ::chmod(secret.c_str(), 0700);
    const std::string secret_text = "à root seul";
    testing::write_text(secret / "cle", secret_text);
    ::chmod((secret / "cle").c_str(), 0600);
    const auto install = [&] {
        // The superuser's run, in this process: its lines go to the system's log.
        set_log_scope(RunScope::system());
        Result<fs::path> installed = install_bundle(source, "Outil", "com.quelbrin.outil", "Outil",
                                                    std::nullopt, default_install_dir(),
                                                    {.may_relaunch = false,
                                                     .open_app = {OpenAppRule::Kind::Defer},
                                                     .scope = RunScope::system()});
        set_log_scope(RunScope::user());
        return installed;
    };
    // Whether the secret's text is in any file of the install folder.
    const auto leaked = [&] {
        for (const auto& item : fs::recursive_directory_iterator(default_install_dir())) {
            if (item.is_regular_file() && !item.is_symlink() &&
                testing::read_text(item.path()) == secret_text) {
                return true;
            }
        }
        return false;
    };

    // macOS lets anyone make a hard link to a file they cannot read.
    ASSERT_EQ(::link((secret / "cle").c_str(), (source / "Contents/Resources/lien").c_str()), 0);
    const Result<fs::path> refused = install();
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.ok() || contains(refused.error(), "illisible pour le propriétaire"))
        << refused.error();
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app"));
    fs::remove(source / "Contents/Resources/lien");

    const fs::path swapper = testing::write_script(
        root() / "echange", "cd '" + (source / "Contents").native() +
                                "' || exit 1\nwhile :; do mv Resources R && ln -s '" +
                                secret.native() +
                                "' Resources && rm Resources && mv R Resources; "
                                "done");
    int installed = 0;
    {
        const Ended swapping(testing::launch_as_other_user(swapper));
        for (int run = 0; run < 150; ++run) {
            installed += install().ok() ? 1 : 0;
            ASSERT_FALSE(leaked()) << "run " << run;
        }
    }
    EXPECT_GT(installed, 0) << "the copy works between the swaps";
    EXPECT_EQ(status_of(secret / "cle").st_mode & 07777, 0600u);
    EXPECT_TRUE(contains(log(), "source qui n'est pas au superutilisateur : " + source.native() +
                                    " (à " + std::to_string(other_user) + ")"))
        << log();
}

// The report folder on a volume others control, behind a link a user placed: refused, and what
// the link leads to is left as it was; the same folder reached without a link is written.
TEST_F(SelfServiceTest, AReportFolderBehindAUsersLinkIsRefused) {
    const fs::path share = root() / "partage";
    const fs::path hidden = root() / "prive";
    fs::create_directories(share / "rapports");
    fs::create_directory(hidden);
    ::chmod(hidden.c_str(), 0700);
    testing::write_text(hidden / "garde", "à root");
    fs::create_directory_symlink(hidden, share / "lien");
    testing::give_to_other_user(share);
    const testing::DiskRecord before = testing::record_disk({hidden});
    const auto listed_with_report_in = [&](const fs::path& folder) {
        testing::write_text(managed_settings_path(),
                            nlohmann::json{{"rapport", folder.native()}}.dump());
        return poste({"liste", "--source", suite().native()});
    };

    const Run refused = listed_with_report_in(share / "lien");
    EXPECT_TRUE(contains(refused.err, "rapport non écrit")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "est un lien, dans un dossier que d'autres peuvent changer"))
        << refused.err;
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({hidden})), "");

    const Run written = listed_with_report_in(share / "rapports");
    EXPECT_FALSE(contains(written.err, "rapport non écrit")) << written.err;
    EXPECT_EQ(list_folder(share / "rapports").size(), 1u);
}

// On Linux a script's path counts for an open app only when a shell of the system runs it and
// the path, resolved, lies inside the bundle: a path that only passes through it, or a program
// of the user's named like a shell, is not the app.
TEST_F(SelfServiceTest, OnlyAShellRunningAScriptInsideTheBundleOpensIt) {
    const std::string executable = testing::unique_name("Vrai");
    const fs::path theirs = root() / "autrui";
    fs::create_directories(theirs);
    testing::write_text(theirs / "starts", "");
    testing::make_fake_bundle(
        suite(), "Outil.app",
        testing::recording_app("com.quelbrin." + executable, executable, theirs / "starts"));
    ASSERT_EQ(poste({"installer", "outil", "--source", suite().native()}).status, 0);
    const fs::path bundle = default_install_dir() / "Outil.app";
    const fs::path program = bundle / "Contents/MacOS" / executable;
    const std::string decoy = testing::unique_name("Leurre");
    testing::write_script(theirs / decoy, "while :; do sleep 0.1; done");
    fs::copy_file("/usr/bin/tail", theirs / "sh");
    const fs::path through =
        testing::write_script(root() / "par-le-bundle", "exec /bin/sh '" + bundle.native() +
                                                            "/../../../../autrui/" + decoy + "'");
    const fs::path renamed =
        testing::write_script(root() / "faux-shell", "exec '" + (theirs / "sh").native() + "' '" +
                                                         program.native() + "' -f >/dev/null");
    give(theirs, other_user);
    const auto open_by = [&] {
        return users_running_inside(bundle, platform::running_programs(), RunScope::system());
    };
    const Ended first(testing::launch_as_other_user(through));
    const Ended second(testing::launch_as_other_user(renamed));
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, decoy); }));
    ASSERT_TRUE(testing::eventually([&] { return runs_as(other_user, (theirs / "sh").native()); }));
    EXPECT_EQ(open_by(), std::vector<unsigned>{});

    const Ended real(testing::launch_as_other_user(program));
    EXPECT_TRUE(
        testing::eventually([&] { return open_by() == std::vector<unsigned>{other_user}; }));
    testing::kill_all(decoy);
    testing::kill_all(executable);
}

} // namespace
} // namespace morvane
