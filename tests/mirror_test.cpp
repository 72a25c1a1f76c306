#include "app/managed_settings.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "support/caching_mirror.h"
#include "support/isolated_test.h"
#include "support/nginx.h"
#include "support/noise.h"
#include "support/poste_fixture.h"
#include "support/silent_server.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace morvane {
namespace {

using nlohmann::json;

// Stations of a studio that fetch the distribution through its caching mirror, each a Mac of its
// own (a system and a home), run with the station tool as the administrator's agent does.
class MirrorTest : public testing::PosteFixture {
  protected:
    MirrorTest() { ::setenv("MORVANE_TEST_USER_RUN", "1", 1); }

    // A Mac whose administrator's file says `managed`.
    fs::path station(const std::string& name, const json& managed) {
        const fs::path mac = root() / name;
        fs::create_directories(mac / "home");
        set_system_root(mac / "system");
        testing::write_text(managed_settings_path(), managed.dump());
        set_system_root(system());
        return mac;
    }

    Run on(const fs::path& mac, const std::vector<std::string>& args) {
        ::setenv("MORVANE_TEST_SYSTEM_ROOT", (mac / "system").c_str(), 1);
        ::setenv("HOME", (mac / "home").c_str(), 1);
        Run done = poste(args);
        ::setenv("MORVANE_TEST_SYSTEM_ROOT", system().c_str(), 1);
        ::setenv("HOME", home().c_str(), 1);
        return done;
    }

    // Where the station installs Outil: the system's application folder.
    static fs::path installed_app(const fs::path& mac) {
        return mac / "system/Applications/Morvane Tools/Outil.app";
    }

    static std::optional<std::string> installed_version(const fs::path& mac) {
        const std::optional<BundleInfo> info = read_bundle_info(installed_app(mac));
        return info ? std::optional(info->version) : std::nullopt;
    }

    std::string log_of(const fs::path& mac) const {
        return testing::read_text(mac / "home/Library/Logs/Morvane Launcher.log");
    }

    // An app of a few files of noise, as large as real resources are to a test.
    void make_outil(const std::string& version, unsigned seed) {
        const fs::path app = make_app("Outil", "com.quelbrin.outil", version, suite());
        unsigned file = 0;
        for (const char* name : {"Sons.bin", "Cadres.bin", "Polices.bin"}) {
            testing::write_text(app / "Contents/Resources" / name,
                                testing::noise(96 * 1024, seed * 3 + file++));
        }
    }

    static bool is_catalogue(const std::string& path) {
        return path.ends_with("/catalogue.json") || path.ends_with("/catalogue.json.sig");
    }

    // The files the server sent, each with how many times it sent it.
    std::map<std::string, int> server_sent() const {
        std::map<std::string, int> sent;
        for (const auto& request : server.served()) {
            if (request.status == 200 || request.status == 206) {
                ++sent[request.path];
            }
        }
        return sent;
    }
};

TEST_F(MirrorTest, StationsThroughTheCacheCostTheServerEachFileOnce) {
    make_outil("1.0", 1);
    publish();
    testing::CachingMirror mirror(root() / "miroir", server);
    const json managed{{"miroir", mirror.base_url() + "/dist"}, {"source", "en-ligne"}};
    const fs::path first = station("poste-1", managed), second = station("poste-2", managed);

    for (const fs::path& mac : {first, second}) {
        const Run installed = on(mac, {"installer", "outil"});
        ASSERT_EQ(installed.status, 0) << installed.err;
        EXPECT_EQ(installed_version(mac), "1.0");
    }
    make_outil("1.1", 2); // one file of three changed, the others the same
    testing::write_text(suite() / "Outil.app/Contents/Resources/Sons.bin",
                        testing::read_text(installed_app(first) / "Contents/Resources/Sons.bin"));
    publish();
    for (const fs::path& mac : {first, second}) {
        const Run updated = on(mac, {"mettre-a-jour", "--tout"});
        ASSERT_EQ(updated.status, 0) << updated.err;
        EXPECT_EQ(installed_version(mac), "1.1");
        EXPECT_EQ(log_of(mac).find("miroir :"), std::string::npos) << log_of(mac);
    }

    // The catalogue is asked of the server each time, so that no station sees it late; every
    // other file crossed once, and both stations got it from the cache.
    std::map<std::string, int> asked_of_the_mirror;
    for (const auto& request : mirror.served()) {
        ++asked_of_the_mirror[request.path];
    }
    const std::map<std::string, int> sent = server_sent();
    int files = 0;
    for (const auto& [path, times] : sent) {
        if (!is_catalogue(path)) {
            ++files;
            EXPECT_EQ(times, 1) << path;
            EXPECT_EQ(asked_of_the_mirror[path], 2) << path;
        }
    }
    EXPECT_GE(files, 2) << "archives, lists or contents came through the cache";
}

// A mirror that gives a file wrong, or not at all: that file alone is asked of the server (the
// catalogue always is), the log says so, and the install goes through.
TEST_F(MirrorTest, AFileTheMirrorGivesWrongIsTakenFromTheServer) {
    make_outil("1.0", 1);
    publish();
    // Which files an install fetches, learnt from the server.
    const fs::path plain = station("poste-temoin", json{{"source", "en-ligne"}});
    ASSERT_EQ(on(plain, {"installer", "outil"}).status, 0);
    std::vector<std::string> fetched;
    for (const auto& [path, times] : server_sent()) {
        if (!is_catalogue(path)) {
            fetched.push_back(path.substr(std::string("/dist/").size()));
        }
    }
    ASSERT_FALSE(fetched.empty());
    const std::string& content = fetched.back();

    struct Case {
        const char* what;
        std::string spoiled;                  // below /dist/
        std::string how;                      // "octet", "tronque" or "500"
        std::vector<std::string> from_server; // what the server sends then, below /dist/
    };
    const Case cases[] = {
        {"a file with a byte changed", content, "octet", {content}},
        {"a truncated file", content, "tronque", {content}},
        {"an error of the mirror", content, "500", {content}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "miroir-" + std::to_string(++n);
        testing::HttpsServer::Options options{.authority = server.folder()};
        if (c.how == "500") {
            options.server_lines = "    location = /dist/" + c.spoiled + " { return 500; }\n";
        }
        testing::HttpsServer spoilt(root() / name, options);
        fs::copy(server.www() / "dist", spoilt.www() / "dist", fs::copy_options::recursive);
        const fs::path file = spoilt.www() / "dist" / c.spoiled;
        std::string bytes = testing::read_text(file);
        if (c.how == "octet") {
            bytes[bytes.size() / 2] ^= 0x20;
        } else if (c.how == "tronque") {
            bytes.resize(bytes.size() / 2);
        }
        testing::write_text(file, bytes);

        const fs::path mac = station(
            "poste-" + name, json{{"source", "en-ligne"}, {"miroir", spoilt.base_url() + "/dist"}});
        const std::size_t before = server.served().size();
        const Run installed = on(mac, {"installer", "outil"});
        ASSERT_EQ(installed.status, 0) << c.what << ": " << installed.err;
        EXPECT_EQ(installed_version(mac), "1.0") << c.what;
        std::vector<std::string> from_server;
        const auto served = server.served();
        for (std::size_t k = before; k < served.size(); ++k) {
            if (!is_catalogue(served[k].path)) { // asked of the server each time
                from_server.push_back(served[k].path.substr(std::string("/dist/").size()));
            }
        }
        EXPECT_EQ(from_server, c.from_server) << c.what;
        EXPECT_NE(log_of(mac).find("miroir : « " + c.spoiled + " » demandé au serveur ("),
                  std::string::npos)
            << c.what << ": " << log_of(mac);
    }
}

// Only a whole https:// address is taken: the administrator is told, and the files come from the
// server.
TEST_F(MirrorTest, AMirrorThatIsNotHttpsIsRefused) {
    make_outil("1.0", 1);
    publish();
    const fs::path mac =
        station("poste-1", json{{"source", "en-ligne"}, {"miroir", "http://127.0.0.1:9/dist"}});
    const Run installed = on(mac, {"installer", "outil"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.err.find("Attention : gere.json : « miroir » refusé : ce doit être "
                                 "l'adresse complète d'un miroir en « https:// »"),
              std::string::npos)
        << installed.err;
    EXPECT_NE(log_of(mac).find("« miroir » refusé"), std::string::npos);
    EXPECT_EQ(installed_version(mac), "1.0");
}

// A cache that serves an older signed publication, or keeps the current one while the server
// moves on, holds no station back: the catalogue and its signature come from the server.
TEST_F(MirrorTest, TheCatalogueComesFromTheServerWhateverTheCacheKeeps) {
    make_outil("1.0", 1);
    publish();
    testing::HttpsServer stale(root() / "miroir-ancien",
                               testing::HttpsServer::Options{.authority = server.folder()});
    fs::copy(server.www() / "dist", stale.www() / "dist", fs::copy_options::recursive);
    const json managed{{"source", "en-ligne"}, {"miroir", stale.base_url() + "/dist"}};
    const fs::path kept = station("poste-1", managed);
    ASSERT_EQ(on(kept, {"installer", "outil"}).status, 0);
    EXPECT_EQ(installed_version(kept), "1.0");

    make_outil("3.0", 3);
    publish();
    const fs::path fresh = station("poste-neuf", managed);
    struct Case {
        const char* what;
        fs::path mac;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"a new station, the cache replaying the older publication", fresh, {"installer", "outil"}},
        {"a station the cache would freeze on the publication it keeps",
         kept,
         {"mettre-a-jour", "--tout"}},
    };
    for (const Case& c : cases) {
        const std::size_t before = server.served().size();
        const Run run = on(c.mac, c.command);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(installed_version(c.mac), "3.0") << c.what;
        std::vector<std::string> asked;
        const auto served = server.served();
        for (std::size_t k = before; k < served.size(); ++k) {
            asked.push_back(served[k].path);
        }
        EXPECT_NE(std::find(asked.begin(), asked.end(), "/dist/catalogue.json"), asked.end())
            << c.what;
        EXPECT_NE(std::find(asked.begin(), asked.end(), "/dist/catalogue.json.sig"), asked.end())
            << c.what;
    }
}

// When the server does not answer, the cache's catalogue is taken (checked as the server's), and
// the tool says so.
TEST_F(MirrorTest, TheCachesCatalogueIsTakenOnlyWhenTheServerDoesNotAnswer) {
    make_outil("1.0", 1);
    publish();
    testing::HttpsServer copy(root() / "miroir",
                              testing::HttpsServer::Options{.authority = server.folder()});
    fs::copy(server.www() / "dist", copy.www() / "dist", fs::copy_options::recursive);
    const fs::path mac =
        station("poste-1", json{{"source", "en-ligne"}, {"miroir", copy.base_url() + "/dist"}});
    ::setenv("MORVANE_TEST_SERVER",
             ("https://127.0.0.1:" + std::to_string(testing::free_port()) + "/dist").c_str(), 1);
    const Run installed = on(mac, {"installer", "outil"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed_version(mac), "1.0");
    EXPECT_NE(installed.err.find("Attention : Catalogue pris au miroir du studio, le serveur ne "
                                 "répondant pas (Serveur Morvane : connexion refusée"),
              std::string::npos)
        << installed.err;
}

// A cache that hangs, or sends at a crawl: the station takes its files from the server and sets
// the cache aside, and a second run (another process) does not ask it again.
TEST_F(MirrorTest, AHungOrCrawlingCacheIsSetAsideForTheNextRunsToo) {
    make_outil("1.0", 1);
    publish();
    testing::SilentServer hung;
    testing::HttpsServer crawling(
        root() / "miroir-lent",
        testing::HttpsServer::Options{.rate_limit = "2k", .authority = server.folder()});
    fs::copy(server.www() / "dist", crawling.www() / "dist", fs::copy_options::recursive);
    struct Case {
        const char* what;
        std::string mirror;
        std::function<std::size_t()> asked; // how many times the cache was asked
    };
    const Case cases[] = {
        {"a cache that never answers", hung.base_url(), [&] { return hung.connections(); }},
        {"a cache that crawls", crawling.base_url(), [&] { return crawling.served().size(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path mac = station("poste-" + std::to_string(++n),
                                     json{{"source", "en-ligne"}, {"miroir", c.mirror + "/dist"}});
        const Run installed = on(mac, {"installer", "outil"});
        EXPECT_EQ(installed.status, 0) << c.what << ": " << installed.err;
        EXPECT_EQ(installed_version(mac), "1.0") << c.what;
        EXPECT_NE(log_of(mac).find("miroir : pas de réponse, fichiers demandés au serveur pendant "
                                   "10 minutes"),
                  std::string::npos)
            << c.what << ": " << log_of(mac);
        EXPECT_TRUE(fs::exists(mac / "home/Library/Caches/Morvane Launcher/miroir écarté.json"))
            << c.what;

        const std::size_t asked = c.asked();
        const Run again = on(mac, {"installer", "outil", "--reinstaller"});
        EXPECT_EQ(again.status, 0) << c.what << ": " << again.err;
        EXPECT_EQ(c.asked(), asked) << c.what << ": the next run skips the cache";
    }
}

// The shipped rules with a server whose path holds "/apps/": the catalogue is still asked of the
// server each time, never kept; a published file is kept.
TEST_F(MirrorTest, TheShippedRulesKeepNoCatalogueUnderAServerPathHoldingApps) {
    const std::string base = "/apps/distribution";
    server.publish(base.substr(1) + "/catalogue.json", "première");
    server.publish(base.substr(1) + "/apps/com.quelbrin.outil/1.0/Outil.zip", "archive");
    testing::CachingMirror mirror(root() / "miroir", server);
    const auto fetch = [&](const std::string& path) {
        const Result<ToolOutput> got =
            run_tool({"/usr/bin/curl", {"-sS", "-D", "-", mirror.base_url() + base + path}});
        return got ? got->stdout_bytes : got.error();
    };
    EXPECT_NE(fetch("/catalogue.json").find("première"), std::string::npos);
    server.publish(base.substr(1) + "/catalogue.json", "seconde");
    const std::string again = fetch("/catalogue.json");
    EXPECT_NE(again.find("seconde"), std::string::npos) << again;
    EXPECT_EQ(again.find("X-Cache-Status: HIT"), std::string::npos) << again;

    fetch("/apps/com.quelbrin.outil/1.0/Outil.zip");
    const std::string kept = fetch("/apps/com.quelbrin.outil/1.0/Outil.zip");
    EXPECT_NE(kept.find("X-Cache-Status: HIT"), std::string::npos) << kept;
}

} // namespace
} // namespace morvane
