#include "app/managed_settings.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "support/caching_mirror.h"
#include "support/isolated_test.h"
#include "support/poste_fixture.h"

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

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
        std::mt19937 noise(seed);
        for (const char* name : {"Sons.bin", "Cadres.bin", "Polices.bin"}) {
            std::string bytes(96 * 1024, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(noise());
            }
            testing::write_text(app / "Contents/Resources" / name, bytes);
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

// A mirror that gives a file wrong, or not at all: that file alone is asked of the server, the
// log says so, and the install goes through.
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
        {"a catalogue with a byte changed",
         "catalogue.json",
         "octet",
         {"catalogue.json", "catalogue.json.sig"}},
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
            from_server.push_back(served[k].path.substr(std::string("/dist/").size()));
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

} // namespace
} // namespace morvane
