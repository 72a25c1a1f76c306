#include "catalogue/bundle.h"
#include "support/fake_bundle.h"
#include "support/poste_fixture.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

// A release's life on a studio's stations: the real publisher's commands on one published tree,
// and the real station tool on stations of their own (each its system folders, home, cache and
// record), a pilot and a production one, and a new Mac pinned to an earlier version.
namespace morvane {
namespace {

using nlohmann::json;

// One Mac: its system folders (gere.json, the install folder) and its user's home (the cache
// that remembers the newest publication accepted, the log).
struct Station {
    std::string name;
    fs::path folder;
    fs::path system() const { return folder / "system"; }
    fs::path home() const { return folder / "home"; }
    fs::path installed() const { return system() / "Applications/Morvane Tools/Chutiers.app"; }
    fs::path record_folder() const { return folder / "rapports"; }
    fs::path log() const { return home() / "Library/Logs/Morvane Launcher.log"; }
};

class ReleasesTest : public testing::PosteFixture {
  protected:
    ReleasesTest() { ::setenv("MORVANE_TEST_USER_RUN", "1", 1); }

    fs::path tree() const { return server.www() / "dist"; }

    Station station(const std::string& name, json managed) {
        Station made{name, root() / ("poste-" + name)};
        fs::create_directories(made.home() / ".Trash");
        fs::create_directories(made.record_folder());
        managed["source"] = "en-ligne";
        managed["rapport"] = made.record_folder().native();
        testing::write_text(made.system() /
                                "Library/Application Support/Morvane Launcher/gere.json",
                            managed.dump());
        return made;
    }

    // The tool on that station, its run kept for the transcript.
    Run on(const Station& at, const std::vector<std::string>& args) {
        std::vector<std::string> command{"HOME=" + at.home().native(),
                                         "MORVANE_TEST_SYSTEM_ROOT=" + at.system().native(),
                                         MORVANE_POSTE_TEST_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        const Run done = run("/usr/bin/env", command);
        transcript += "[" + at.name + "] $ morvane-poste";
        for (const std::string& arg : args) {
            transcript += " " + arg;
        }
        transcript += "   (statut " + std::to_string(done.status) + ")\n" + done.out + done.err;
        return done;
    }

    Run publier(const std::vector<std::string>& args) {
        std::vector<std::string> command(args);
        command.insert(command.begin() + 1, {"--cle", (root() / "cle.pem").native()});
        const Run done = run(MORVANE_PUBLIER_PROGRAM, command);
        transcript += "[éditeur] $ morvane-publier";
        for (const std::string& arg : args) {
            transcript += " " + (arg == tree().native() ? std::string("www") : arg);
        }
        transcript += "   (statut " + std::to_string(done.status) + ")\n" + done.out + done.err;
        return done;
    }

    // Publishes the suite folder holding Chutiers at `version`, for every station or a ring.
    void release(const std::string& version, const std::vector<std::string>& options = {}) {
        make_app("Chutiers", "com.quelbrin.chutiers", version, suite());
        std::vector<std::string> args{"publier", "--source", suite().native(), "--sortie",
                                      tree().native()};
        args.insert(args.end(), options.begin(), options.end());
        const Run published = publier(args);
        ASSERT_EQ(published.status, 0) << published.err;
        verified();
    }

    void verified() {
        const Run checked = run(MORVANE_PUBLIER_PROGRAM, {"verifier", "--dossier", tree().native(),
                                                          "--cle-publique", public_key});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }

    static std::string version_at(const Station& at) {
        const auto info = read_bundle_info(at.installed());
        return info ? info->version : "(rien)";
    }

    static json record_of(const Station& at) {
        for (const auto& file : fs::directory_iterator(at.record_folder())) {
            const json record = json::parse(testing::read_text(file.path()));
            for (const json& app : record["apps"]) {
                if (app["bundle"] == "com.quelbrin.chutiers") {
                    return app;
                }
            }
        }
        return {};
    }

    ~ReleasesTest() override {
        if (const char* keep = std::getenv("MORVANE_TEST_TRANSCRIPT"); keep && *keep) {
            std::ofstream(keep) << transcript;
        }
    }

    std::string transcript;
};

TEST_F(ReleasesTest, APilotRingAPromotionAWithdrawalAndPinnedNewStations) {
    const Station pilot = station("pilote", {{"anneau", "pilote"}});
    const Station production = station("production", json::object());
    release("2.2");
    for (const Station& at : {pilot, production}) {
        EXPECT_EQ(on(at, {"installer", "chutiers"}).status, 0) << transcript;
        EXPECT_EQ(version_at(at), "2.2");
    }

    // 2.3 goes to the pilot ring only: production keeps 2.2.
    release("2.3", {"--anneau", "pilote"});
    const Run listed = on(pilot, {"liste", "--json"});
    const json listing = json::parse(listed.out);
    EXPECT_EQ(listing["anneau"], "pilote");
    EXPECT_EQ(listing["apps"][0]["version_offerte"], "2.3");
    EXPECT_EQ(listing["apps"][0]["note_offre"], "pilote");
    EXPECT_EQ(on(pilot, {"mettre-a-jour", "--tout"}).status, 0) << transcript;
    EXPECT_EQ(on(production, {"mettre-a-jour", "--tout"}).status, 0) << transcript;
    EXPECT_EQ(version_at(pilot), "2.3");
    EXPECT_EQ(version_at(production), "2.2");
    EXPECT_TRUE(contains(testing::read_text(pilot.log()), "installé : Chutiers 2.2 → 2.3 : "))
        << testing::read_text(pilot.log());
    EXPECT_EQ(record_of(production)["version_offerte"], "2.2");
    EXPECT_EQ(record_of(pilot)["version_offerte"], "2.3");

    // Promoted: production takes it.
    ASSERT_EQ(publier({"promouvoir", "--dossier", tree().native(), "chutiers", "2.3"}).status, 0)
        << transcript;
    verified();
    EXPECT_EQ(on(production, {"mettre-a-jour", "--tout"}).status, 0) << transcript;
    EXPECT_EQ(version_at(production), "2.3");

    // 2.4 to the pilot, then withdrawn: the pilot goes back to 2.3 at its next update.
    release("2.4", {"--anneau", "pilote"});
    const std::string offering_withdrawn = testing::read_text(tree() / "catalogue.json");
    const std::string offering_withdrawn_signature =
        testing::read_text(tree() / "catalogue.json.sig");
    EXPECT_EQ(on(pilot, {"mettre-a-jour", "--tout"}).status, 0) << transcript;
    EXPECT_EQ(version_at(pilot), "2.4");
    ASSERT_EQ(publier({"retirer", "--dossier", tree().native(), "chutiers", "2.4"}).status, 0)
        << transcript;
    verified();
    EXPECT_FALSE(fs::exists(tree() / "apps/com.quelbrin.chutiers/2.4")) << "no longer served";
    EXPECT_EQ(record_of(pilot)["retiree"], false) << "the record is of the run before";
    EXPECT_EQ(on(pilot, {"liste"}).status, 0);
    EXPECT_EQ(record_of(pilot)["retiree"], true);
    EXPECT_EQ(on(pilot, {"mettre-a-jour", "--tout"}).status, 0) << transcript;
    EXPECT_EQ(version_at(pilot), "2.3");
    EXPECT_TRUE(contains(testing::read_text(pilot.log()), "installé : Chutiers 2.4 → 2.3 : "));
    EXPECT_EQ(on(production, {"mettre-a-jour", "--tout"}).status, 0);
    EXPECT_EQ(version_at(production), "2.3") << "a withdrawal of a ring's version is the ring's";

    // The older publication that still offered 2.4, served again: refused by its number.
    const std::string current = testing::read_text(tree() / "catalogue.json");
    const std::string current_signature = testing::read_text(tree() / "catalogue.json.sig");
    testing::write_text(tree() / "catalogue.json", offering_withdrawn);
    testing::write_text(tree() / "catalogue.json.sig", offering_withdrawn_signature);
    const Run replayed = on(pilot, {"mettre-a-jour", "--tout"});
    EXPECT_EQ(replayed.status, 3) << replayed.err;
    EXPECT_TRUE(contains(replayed.err, "plus ancien que le dernier reçu : refusé."))
        << replayed.err;
    EXPECT_EQ(version_at(pilot), "2.3");
    testing::write_text(tree() / "catalogue.json", current);
    testing::write_text(tree() / "catalogue.json.sig", current_signature);

    // A new Mac of a group frozen at 2.2 gets 2.2; a pin the catalogue does not list fails.
    const Station frozen = station("projet", {{"versions", {{"com.quelbrin.chutiers", "2.2"}}}});
    EXPECT_EQ(on(frozen, {"installer", "chutiers"}).status, 0) << transcript;
    EXPECT_EQ(version_at(frozen), "2.2");
    EXPECT_EQ(record_of(frozen)["epinglee"], "2.2");
    const Station lost = station("ancien", {{"versions", {{"com.quelbrin.chutiers", "1.9"}}}});
    const Run unlisted = on(lost, {"installer", "--tout"});
    EXPECT_EQ(unlisted.status, 1) << unlisted.err;
    EXPECT_TRUE(contains(unlisted.err, "la version 1.9 épinglée par l'administrateur n'est pas "
                                       "proposée"))
        << unlisted.err;
    EXPECT_EQ(version_at(lost), "(rien)");

    // Back to any listed version, downloaded and checked; none that is not listed.
    EXPECT_EQ(on(production, {"revenir", "chutiers", "2.2"}).status, 0) << transcript;
    EXPECT_EQ(version_at(production), "2.2");
    const Run unknown = on(production, {"revenir", "chutiers", "2.4"});
    EXPECT_EQ(unknown.status, 1) << unknown.err;
    EXPECT_EQ(version_at(production), "2.2");
    // Without a signed reason nothing goes down: the next update brings 2.3 back.
    EXPECT_EQ(on(production, {"mettre-a-jour", "--tout"}).status, 0);
    EXPECT_EQ(version_at(production), "2.3");
}

// A version that needs a newer macOS is offered only to the Macs that run it: an older one is
// offered the newest listed version it runs, and says why.
TEST_F(ReleasesTest, AnOlderMacIsOfferedTheNewestVersionItRuns) {
    const Station older = station("ancien-mac", json::object());
    const Station newer = station("nouveau-mac", json::object());
    release("2.3");
    testing::make_fake_bundle(suite(), "Chutiers.app",
                              {.bundle_id = "com.quelbrin.chutiers",
                               .short_version = "2.4",
                               .executable = "Chutiers",
                               .minimum_system = "14.0"});
    const Run published =
        publier({"publier", "--source", suite().native(), "--sortie", tree().native()});
    ASSERT_EQ(published.status, 0) << published.err;
    verified();
    EXPECT_EQ(json::parse(
                  testing::read_text(tree() / "catalogue.json"))["apps"][0]["mac"]["macos_minimum"],
              "14.0");

    ::setenv("MORVANE_TEST_MACOS_VERSION", "13.6", 1);
    const Run on_13 = on(older, {"installer", "chutiers"});
    EXPECT_EQ(on_13.status, 0) << on_13.err;
    EXPECT_EQ(version_at(older), "2.3");
    EXPECT_TRUE(contains(on(older, {"liste"}).out, "2.4 demande macOS 14.0 : 2.3 proposée"))
        << transcript;
    ::setenv("MORVANE_TEST_MACOS_VERSION", "14.2", 1);
    EXPECT_EQ(on(newer, {"installer", "chutiers"}).status, 0) << transcript;
    EXPECT_EQ(version_at(newer), "2.4");
    ::unsetenv("MORVANE_TEST_MACOS_VERSION");
}

} // namespace
} // namespace morvane
