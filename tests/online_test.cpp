/*
 * Exercises the launcher's online side end to end: building server addresses, downloading through
 * curl, accepting signed catalogues, assembling archives from parts, caching icons and installing
 * apps. The fixtures publish bytes on a local server and get back a JSON manifest with path, size
 * and SHA-256; the tests often alter one side so that the two disagree. Results are judged by the
 * returned status text, the files left on disk and the list of paths the server was asked for.
 * Server settings outlive a fixture object, so they are set once a server is running and cleared
 * again at the end. Several tests run their steps in a fixed order, since kept parts and accepted
 * catalogue numbers carry over from one step to the next.
 */
#include "app/paths.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "catalogue/icon_cache.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/download.h"
#include "enligne/kept_parts.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/install_pipeline.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/scripted_server.h"
#include "support/signing.h"
#include "support/zip_archive.h"

#include <nlohmann/json.hpp>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::sha256_hex;

// Flattens a list of request paths for a failure message. Each path is followed by a space, the
// last one included, so the result is meant for reading and not for comparing.
std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += path + " ";
    }
    return text;
}

// A launcher against a real HTTPS server on the loopback, signed with a key of the test's own.
class OnlineTest : public testing::IsolatedTest {
  protected:
    // The settings are filled in the body because they need both the running server's address and
    // the key's public half, which exist only once the members are built. The rate limit goes to
    // the server as given; a derived fixture uses it to slow downloads down.
    explicit OnlineTest(const std::string& rate_limit = {})
        : server(root() / "server", rate_limit) {
        set_server_settings({server.base_url() + "/dist", key.public_key_text()});
    }
    // The settings live outside this object, so they are reset here; otherwise a later test would
    // still point at a server that has gone.
    ~OnlineTest() override { set_server_settings({}); }

    // Publishes a file under the distribution folder and returns its manifest.
    json publish(const std::string& path, const std::string& bytes) {
        // The manifest describes the bytes given here and is not tied to the file afterwards.
        // Tests use that: publishing other bytes under the same path, or editing the returned
        // JSON, makes server and manifest disagree. The path in the manifest leaves out "dist/",
        // which is already part of the configured base address.
        server.publish("dist/" + path, bytes);
        return {{"chemin", path}, {"taille", bytes.size()}, {"sha256", sha256_hex(bytes)}};
    }

    // Without a signature argument the text is signed with the key whose public half is in the
    // settings, so it counts as genuine whatever it contains. Passing one replaces only the
    // signature file, which is how the refusal cases are built.
    void publish_catalogue(const std::string& text, std::optional<std::string> signature = {}) {
        server.publish("dist/catalogue.json", text);
        server.publish("dist/catalogue.json.sig", signature.value_or(key.sign(text)));
    }

    // Runs the fetch to its end in this thread and returns a copy of the state, so a test can look
    // at it without holding the lock. The same shared catalogue is used again by the next call, so
    // entries from an earlier success are still there when a later fetch is refused.
    OnlineCatalogue fetched() {
        fetch_online_catalogue(catalogue, {});
        return catalogue.with([](const OnlineCatalogue& state) { return state; });
    }

    testing::SigningKey key;
    testing::HttpsServer server;
    Shared<OnlineCatalogue> catalogue;
};

// Slashes separate segments and stay as they are, even doubled or leading: "/a//b/" after "dist/"
// gives "dist//a//b/". Within a segment, letters, digits and "~._-" pass through and other bytes
// are percent-encoded one by one, so "é", two bytes in UTF-8, becomes "%C3%A9" and "+" becomes
// "%2B".
TEST(ServerUrl, EncodesEachSegment) {
    set_server_settings({"https://morvane.example/dist", ""});
    struct Case {
        std::string path, url;
    };
    // "?", "#" and "%" matter most here: left bare, they would start a query, a fragment or an
    // escape, and the server would be asked for another path.
    for (const Case& c :
         {Case{"apps/Mon Outil/app.zip", "https://morvane.example/dist/apps/Mon%20Outil/app.zip"},
          Case{"é+~._-", "https://morvane.example/dist/%C3%A9%2B~._-"},
          Case{"catalogue.json", "https://morvane.example/dist/catalogue.json"},
          Case{"", "https://morvane.example/dist/"},
          Case{"/a//b/", "https://morvane.example/dist//a//b/"},
          Case{"?#%", "https://morvane.example/dist/%3F%23%25"}}) {
        EXPECT_EQ(server_url(c.path), c.url) << c.path;
    }
    // This test has no fixture to clear the settings for it, so it does so itself.
    set_server_settings({});
}

// Each failure must come back as one exact French sentence, since these texts are shown to the
// user. The same output path is used throughout, so the later downloads also run with a file
// already in place.
TEST_F(OnlineTest, HttpStatusesBecomeFrenchTexts) {
    server.publish("dist/fichier.bin", "contenu");
    const fs::path out = root() / "out/fichier.bin";
    constexpr std::uint64_t limit = 1000;
    ASSERT_TRUE(curl_download(server_url("fichier.bin"), out, limit).ok());
    EXPECT_EQ(testing::read_text(out), "contenu");
    // The server answers this address with a redirect to the same file; following it within https
    // is allowed, unlike the plain-http redirect in the next test.
    ASSERT_TRUE(curl_download(server.base_url() + "/deplace/dist/fichier.bin", out, limit).ok())
        << "301";
    EXPECT_EQ(curl_download(server_url("absent.bin"), out, limit).error(),
              "Fichier absent du serveur Morvane (catalogue à republier ?).");
    // A status with no sentence of its own is reported by its number, whereas a missing file has a
    // text that points at the catalogue.
    EXPECT_EQ(curl_download(server.base_url() + "/erreur-serveur", out, limit).error(),
              "Serveur Morvane : réponse HTTP 500.");
    // No answer at all: the cause is named, with what to do.
    EXPECT_EQ(curl_download("https://127.0.0.1:1/x", out, limit).error(),
              "Serveur Morvane : connexion refusée (serveur arrêté ? réessayer plus tard).");
    EXPECT_EQ(curl_download("https://nom-qui-ne-resout-pas.invalid/x", out, limit).error(),
              "Serveur Morvane introuvable : son nom ne répond pas (connexion internet, ou "
              "réseau qui le filtre ?).");
    // A server whose certificate this Mac does not trust (the tests' authority forgotten).
    const std::string authority = std::getenv("CURL_CA_BUNDLE");
    ::setenv("CURL_CA_BUNDLE", (root() / "aucune-autorite.pem").c_str(), 1);
    // curl takes its list of authorities from this variable, so the download below cannot tie the
    // server's certificate to one it trusts. The saved value is put back straight after the check,
    // because the next download must trust the server again.
    testing::write_text(root() / "aucune-autorite.pem", "");
    EXPECT_EQ(curl_download(server_url("fichier.bin"), out, limit).error(),
              "Serveur Morvane : certificat du serveur refusé (ce Mac est-il à l'heure ? le réseau "
              "intercepte-t-il les connexions ?).");
    ::setenv("CURL_CA_BUNDLE", authority.c_str(), 1);
    // The limit acts as the expected size: "contenu" is 7 bytes, so a limit of 6 fails with "7
    // octets sur 6", although the transfer itself went well.
    EXPECT_EQ(curl_download(server_url("fichier.bin"), out, 6).error(),
              "Téléchargement incomplet (7 octets sur 6).");

    // A plain file now stands where the output path needs a folder, so "fichier/sous" cannot be
    // created. The request count taken before the call shows that the output folder is prepared
    // first and that its failure ends the download before the network is touched.
    testing::write_text(root() / "fichier", "");
    const std::size_t requests = server.requested_paths().size();
    EXPECT_EQ(curl_download(server_url("fichier.bin"), root() / "fichier/sous/x", limit).error(),
              "Cache : n'est pas un dossier");
    EXPECT_EQ(server.requested_paths().size(), requests) << "curl is not run";
}

TEST_F(OnlineTest, CurlKeepsToTheLaunchersOwnTransportRules) {
    server.publish("dist/fichier.bin", "contenu");
    const fs::path out = root() / "out/fichier.bin";
    // The user's own curl settings are not read: this one would refuse every file.
    testing::write_text(home() / ".curlrc", "max-filesize = 1\n");
    // The file is 7 bytes and the setting above allows 1, so success shows that the setting was
    // ignored.
    EXPECT_TRUE(curl_download(server_url("fichier.bin"), out, 1000).ok());

    // From https, a redirect to a plain connection is not followed, even to a server that
    // would answer.
    testing::ScriptedServer plain([](const std::string&) { return testing::http_response("x"); });
    // Takes what follows the last colon of the address, that is the port alone, so that the https
    // server can build a redirect to this plain server.
    const std::string port = plain.base_url().substr(plain.base_url().rfind(':') + 1);
    // The redirect is reported as an ordinary unexpected status because curl stops at it. A
    // followed redirect would have succeeded with the body "x".
    EXPECT_EQ(
        curl_download(server.base_url() + "/vers-http/" + port + "/fichier.bin", out, 1000).error(),
        "Serveur Morvane : réponse HTTP 301.");
    // The error text alone would not prove that no plain request was sent; the empty list does.
    EXPECT_TRUE(plain.requested_paths().empty());
}

TEST_F(OnlineTest, OnlyAGenuineCatalogueIsRead) {
    const std::string text = json{{"apps", json::array({{{"bundle", "com.quelbrin.outil"},
                                                         {"nom", "Outil"},
                                                         {"mac", publish("outil.zip", "zip")}}})}}
                                 .dump();
    // Signs the exact bytes of the text. The cases below reuse this one signature, so each differs
    // from the accepted catalogue in a single respect.
    const std::string signature = key.sign(text);
    std::string upper = signature;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The hexadecimal signature is accepted in capitals and with blanks or line ends around it;
    // the cases further down show that its length and digits are still held to strictly.
    publish_catalogue(text, "\n  " + upper + "\n");
    OnlineCatalogue state = fetched();
    ASSERT_EQ(state.entries.size(), 1u) << state.error.value_or("");
    EXPECT_FALSE(state.error.has_value());
    EXPECT_TRUE(state.last_attempt.has_value());
    EXPECT_FALSE(state.in_progress);

    // The cases below share this one text, whether the signature is malformed or well formed but
    // wrong, so the user sees the same refusal for all of them.
    const std::string refused = "Catalogue en ligne non authentique : signature refusée.";
    struct Case {
        const char* what;
        std::string catalogue, signature;
    };
    // A valid signature is 128 hexadecimal digits. Cutting two gives 126, adding two gives 130 and
    // adding one gives an odd 129. The "g" case keeps the length at 128, so only the digit check
    // can refuse it, and the last case is well formed but made with a key the settings do not
    // name.
    const Case cases[] = {
        {"a byte added after signing", text + "\n", signature},
        {"126 digits", text, signature.substr(2)},
        {"130 digits", text, signature + "00"},
        {"odd length", text, signature + "0"},
        {"not hexadecimal", text, signature.substr(0, 127) + "g"},
        {"another key's signature", text, testing::SigningKey().sign(text)},
    };
    // A refused catalogue changes nothing but the two downloaded files it was read from.
    const std::vector<fs::path> watched = {root() / "system", home() / "Applications",
                                           trash_dir(RunScope::user()),
                                           cache_dir(RunScope::user()) / "icones"};
    // Recorded after the good catalogue was read, so the comparison in the loop covers only what
    // the refused ones do.
    const testing::DiskRecord before = testing::record_disk(watched);
    for (const Case& c : cases) {
        publish_catalogue(c.catalogue, c.signature);
        state = fetched();
        EXPECT_EQ(testing::disk_changes(before, testing::record_disk(watched)), "") << c.what;
        EXPECT_EQ(state.error, refused) << c.what;
        // The count comes from the catalogue accepted before the loop. A refusal sets the error
        // beside the entries and leaves them in place, so the list on screen does not go blank.
        EXPECT_EQ(state.entries.size(), 1u) << c.what << ": the last good list stays";
    }
    EXPECT_NE(testing::read_text(log_file_path(RunScope::user()))
                  .find("catalogue en ligne non relu : " + refused),
              std::string::npos)
        << "a refused catalogue is logged";

    // This text is cut off in mid-array but correctly signed, so it gets past the signature check
    // and fails in the JSON parser. Only the start of the message is compared, as the parser's own
    // words follow it.
    publish_catalogue("{\"apps\": [");
    EXPECT_EQ(fetched().error.value_or("").rfind("Catalogue illisible : ", 0), 0u);
    std::error_code ignored;
    // Only the signature goes; the catalogue itself is still published. A missing signature must
    // end the fetch with an error and must not let the text through unsigned.
    fs::remove(server.www() / "dist/catalogue.json.sig", ignored);
    EXPECT_EQ(fetched().error, "Fichier absent du serveur Morvane (catalogue à republier ?).");
}

// The two dates are read separately, so a bad one does not spoil the other: with publication -1
// and expiration -5, the first is dropped and the second kept. Publication is unsigned and reaches
// 18446744073709551615, the largest 64-bit value; expiration is signed. Fractions, strings, a
// top-level array and text that is not JSON give no value and no failure.
TEST(CatalogueDates, AreReadLeniently) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> publication;
        std::optional<std::int64_t> expiration;
    };
    for (const Case& c : {
             Case{R"({"publication": 1718000000, "expiration": 1720592000, "apps": []})",
                  1718000000, 1720592000},
             Case{R"({"apps": []})", std::nullopt, std::nullopt},
             Case{R"({"publication": -1, "expiration": -5})", std::nullopt, -5},
             Case{R"({"publication": 12.5, "expiration": "demain"})", std::nullopt, std::nullopt},
             Case{R"({"publication": "3"})", std::nullopt, std::nullopt},
             Case{R"({"publication": 18446744073709551615})", 18446744073709551615u, std::nullopt},
             Case{R"([1, 2])", std::nullopt, std::nullopt},
             Case{"pas du json", std::nullopt, std::nullopt},
         }) {
        const CatalogueDates dates = read_catalogue_dates(c.text);
        EXPECT_EQ(dates.publication, c.publication) << c.text;
        EXPECT_EQ(dates.expiration, c.expiration) << c.text;
    }
}

TEST_F(OnlineTest, ACatalogueOlderThanOneAcceptedIsRefusedAcrossRuns) {
    // The number of apps serves as a marker: the steps below tell which catalogue is being shown
    // by counting its entries. Without a publication number, the expiration is left out too.
    auto publish_numbered = [&](std::optional<std::uint64_t> publication, int apps) {
        json root = {{"apps", json::array()}};
        for (int i = 0; i < apps; ++i) {
            root["apps"].push_back({{"bundle", "com.quelbrin.app" + std::to_string(i)},
                                    {"mac", publish("a.zip", "zip")}});
        }
        if (publication) {
            root["publication"] = *publication;
            root["expiration"] = 2000000000;
        }
        publish_catalogue(root.dump());
    };
    const std::string older = "Catalogue en ligne plus ancien que le dernier reçu : refusé.";
    struct Step {
        const char* what;
        std::optional<std::uint64_t> publication;
        int apps;
        std::optional<std::string> error;
        std::size_t entries; // shown afterwards
    };
    // The order matters, since each step is judged against what the earlier ones left behind. A
    // catalogue with no number is accepted only while no numbered one has been. After 500, the
    // same number passes again, 499 is refused with the 2 entries still shown, a missing number is
    // refused as well, and 501 brings 4 entries.
    const Step steps[] = {
        {"no number, none accepted yet: read as before", std::nullopt, 1, std::nullopt, 1},
        {"the first numbered one", 500, 2, std::nullopt, 2},
        {"the same one again", 500, 2, std::nullopt, 2},
        {"an older one", 499, 3, older, 2},
        {"one without a number", std::nullopt, 3, older, 2},
        {"a newer one", 501, 4, std::nullopt, 4},
    };
    for (const Step& step : steps) {
        publish_numbered(step.publication, step.apps);
        const OnlineCatalogue state = fetched();
        EXPECT_EQ(state.error, step.error) << step.what;
        EXPECT_EQ(state.entries.size(), step.entries) << step.what;
    }
    // The expiration comes from the last accepted catalogue, here the one numbered 501, and 501 is
    // also what has been written to disk.
    EXPECT_EQ(catalogue.with([](const OnlineCatalogue& s) { return s.expiration; }), 2000000000);
    EXPECT_EQ(read_accepted_catalogue(RunScope::user()).value_or(AcceptedCatalogue{}).publication,
              501u);

    // The next run of the launcher remembers.
    catalogue = Shared<OnlineCatalogue>();
    // The shared state has just been replaced, so nothing in it recalls 501. Refusing 500 can
    // therefore only come from the number kept on disk.
    publish_numbered(500, 1);
    EXPECT_EQ(fetched().error, older);

    // A run that cannot keep the number on disk still refuses older catalogues while it runs.
    fs::remove(accepted_publication_path(RunScope::user()));
    // Folders are put where the number and digest files belong, so neither can be written or read
    // as a file. Both must be blocked for the record to be lost.
    fs::remove(accepted_catalogue_digest_path(RunScope::user()));
    fs::create_directory(accepted_publication_path(RunScope::user()));
    fs::create_directory(accepted_catalogue_digest_path(RunScope::user()));
    publish_numbered(600, 1);
    EXPECT_EQ(fetched().error, std::nullopt);
    // 550 is above 501, the highest number accepted before the files were removed, so its refusal
    // must come from 600, which was held in memory only.
    publish_numbered(550, 1);
    EXPECT_EQ(fetched().error, older);
}

TEST_F(OnlineTest, FetchesStartWhenDueOrForcedAndNeverTwice) {
    publish_catalogue(R"({"apps": []})");
    const auto now = Clock::now();
    // Sets up the state, asks for a fetch and tells whether this call began one. The flag is read
    // straight after the call, and a run that was already marked as going does not count as begun.
    auto started = [&](bool force, std::optional<Clock::time_point> last, bool running) {
        catalogue.with([&](OnlineCatalogue& state) {
            state.last_attempt = last;
            state.in_progress = running;
        });
        // The time is passed in and not read from the clock, which makes the 599 and 600 second
        // cases exact however slowly the test runs.
        start_catalogue_fetch(catalogue, force, {}, now);
        const bool began = catalogue.with(
            [&](const OnlineCatalogue& state) { return state.in_progress && !running; });
        // Waits for the background fetch to finish before the next case overwrites the state it
        // writes to. When the flag was set by hand there is no fetch behind it to clear it, so
        // that case does not wait.
        EXPECT_TRUE(testing::eventually([&] {
            return running ||
                   !catalogue.with([](const OnlineCatalogue& s) { return s.in_progress; });
        }));
        return began;
    };
    EXPECT_TRUE(started(false, std::nullopt, false)) << "never fetched";
    // A fetch is due once 600 seconds have passed since the last attempt: 599 is too early and 600
    // is enough. Forcing skips this wait, but it does not start a second fetch beside a running
    // one.
    EXPECT_FALSE(started(false, now - 599s, false));
    EXPECT_TRUE(started(false, now - 600s, false));
    EXPECT_TRUE(started(true, now - 1s, false)) << "forced";
    EXPECT_FALSE(started(true, now - 1s, true)) << "one already runs";
}

TEST_F(OnlineTest, ArchivesComeWholeOrInVerifiedParts) {
    // Three runs of different letters, so parts joined in the wrong order or used twice would
    // change the digest of the whole.
    const std::string whole =
        std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c');
    const fs::path work = root() / "travail";
    auto manifest = [&](const json& value) { return *parse_file_manifest(value); };

    json single = publish("entier.zip", whole);
    fs::create_directories(work);
    ASSERT_TRUE(download_archive(manifest(single), work).ok());
    EXPECT_EQ(testing::read_text(work / "app.zip"), whole);

    json parts = {{"chemin", "parts.zip"}, {"taille", whole.size()}, {"sha256", sha256_hex(whole)}};
    for (int k = 0; k < 3; ++k) {
        // Part k covers 3000 bytes from k * 3000, so part 1 is bytes 3000 to 5999, all "b". The
        // "parties" key does not exist at first; push_back on a null JSON value turns it into an
        // array.
        parts["parties"].push_back(publish("p/" + std::to_string(k), whole.substr(k * 3000, 3000)));
    }
    // The work folder still holds app.zip from the single download, so this also checks that an
    // existing archive is replaced.
    ASSERT_TRUE(download_archive(manifest(parts), work).ok());
    EXPECT_EQ(testing::read_text(work / "app.zip"), whole);
    EXPECT_EQ(testing::tree_of(work), std::vector<std::string>{"app.zip"}) << "parts are deleted";

    struct Case {
        const char* what;
        json archive;
        std::string error;
    };
    // Only the manifest's digest is altered and the published bytes stay right, so the check on
    // that part fails even though its size matches.
    json wrong_second = parts;
    wrong_second["parties"][1]["sha256"] = sha256_hex("autre chose");
    // Here each part passes its own check, and only the digest of the joined file can reveal the
    // mismatch. This is why the whole is verified again after the parts.
    json wrong_whole = parts;
    wrong_whole["sha256"] = sha256_hex("autre chose");
    // A size of 0 means the size is unknown: the length is not compared and the digest alone
    // decides.
    json no_size = single;
    no_size["taille"] = 0;
    // Declares 9001 bytes for a file of 9000. The size is reported before the digest comes into
    // play, which gives the user a more precise message.
    json short_size = single;
    short_size["taille"] = whole.size() + 1;
    const std::string damaged =
        "Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie.";
    const Case cases[] = {
        {"second part damaged", wrong_second, damaged},
        {"parts fine, whole not", wrong_whole, damaged},
        {"no size: only the SHA-256", no_size, ""},
        {"size differs", short_size, "Téléchargement incomplet (9000 octets sur 9001)."},
    };
    for (const Case& c : cases) {
        // The server's log keeps growing through the test, so the requests of this case are those
        // after this index.
        const std::size_t before = server.requested_paths().size();
        const Status outcome = download_archive(manifest(c.archive), work);
        EXPECT_EQ(outcome ? "" : outcome.error(), c.error) << c.what;
        if (std::string(c.what) == "second part damaged") {
            // The parts come one after another on one connection, and the run ends at the
            // damaged one: the next may have been asked for meanwhile, nothing after it.
            const auto paths = server.requested_paths();
            const std::vector<std::string> asked(paths.begin() + static_cast<long>(before),
                                                 paths.end());
            const std::vector<std::string> all{"/dist/p/0", "/dist/p/1", "/dist/p/2"};
            EXPECT_TRUE(asked == all ||
                        asked == std::vector<std::string>(all.begin(), all.end() - 1))
                << joined(asked);
        }
    }
    // Numbers are padded to two digits, so 7 gives "partie07", while 100 simply takes three and is
    // not cut.
    EXPECT_EQ(part_file_name(7), "partie07");
    EXPECT_EQ(part_file_name(12), "partie12");
    EXPECT_EQ(part_file_name(100), "partie100");
}

// An archive published in parts, and the requests that downloading it makes.
class PartsTest : public OnlineTest {
  protected:
    // Publishes `count` parts of `size` bytes under `folder`, filled with `fill`.
    FileManifest publish_parts(const std::string& folder, int count, std::size_t size, char fill) {
        // Part k is filled with the character k places after `fill`, so with 'a' part 1 is all "b"
        // and part 2 all "c". The contents differ from part to part, hence the digests do too, and
        // a part used in place of another would be noticed.
        std::string whole;
        json archive;
        for (int k = 1; k <= count; ++k) {
            const std::string bytes(size, static_cast<char>(fill + k));
            whole += bytes;
            archive["parties"].push_back(publish(folder + "/p" + std::to_string(k), bytes));
        }
        archive["chemin"] = folder + "/app.zip";
        archive["taille"] = whole.size();
        archive["sha256"] = sha256_hex(whole);
        // Remembered by folder so that a test can compare the joined archive even after it has
        // changed the files on the server.
        contents[folder] = whole;
        return *parse_file_manifest(archive);
    }

    // Downloads the archive as an install does; returns the outcome and the paths asked for.
    std::pair<std::string, std::vector<std::string>> download(const FileManifest& archive) {
        // Clears the work folder but leaves the kept parts alone, so a second call acts as a
        // retry. An empty first element means success, and the second holds only the requests made
        // by this call to the main server, not those to a mirror.
        const std::size_t before = server.requested_paths().size();
        fs::remove_all(work);
        fs::create_directories(work);
        const Status outcome = download_archive(archive, work, {}, kept);
        const auto paths = server.requested_paths();
        return {outcome ? "" : outcome.error(),
                std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end())};
    }

    std::vector<std::string> kept_files() { return testing::tree_of(kept); }

    const fs::path work = root() / "travail";
    // The folder an install of this bundle identifier would use. It lies outside `work`, which is
    // what lets parts survive from one download to the next.
    const fs::path kept = kept_parts_dir("com.quelbrin.outil", RunScope::user());
    std::map<std::string, std::string> contents;
};

TEST_F(PartsTest, ARetryAsksOnlyForTheMissingPartsAndVerifiesTheKeptOnes) {
    const FileManifest archive = publish_parts("v1", 4, 5000, 'a');
    const std::string third = testing::read_text(server.www() / "dist/v1/p3");
    // Only the file on the server is shortened; the manifest still promises 5000 bytes, so the
    // part arrives as 1000 out of 5000.
    server.publish("dist/v1/p3", third.substr(0, 1000)); // the connection broke
    // One connection brings the parts one after another: the fourth came whole after the
    // broken third, and is kept as the first two are (each is checked again as it is used).
    EXPECT_EQ(download(archive),
              std::pair(std::string("Téléchargement incomplet (1000 octets sur 5000)."),
                        std::vector<std::string>{"/dist/v1/p1", "/dist/v1/p2", "/dist/v1/p3",
                                                 "/dist/v1/p4"}));
    // Kept parts are stored under their SHA-256, so the expected names are digests and are sorted
    // to match the folder listing. Index 2, the broken third part, is left out.
    std::vector<std::string> whole = {archive.parts[0].sha256, archive.parts[1].sha256,
                                      archive.parts[3].sha256};
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(kept_files(), whole) << "the parts that came whole are kept, the broken one is not";

    server.publish("dist/v1/p3", third);
    // With three of the four parts kept, one request is enough, and the archive is then joined
    // from old and new parts in their proper order.
    EXPECT_EQ(download(archive), std::pair(std::string(), std::vector<std::string>{"/dist/v1/p3"}));
    EXPECT_EQ(testing::read_text(work / "app.zip"), contents["v1"]);

    // A kept part changed on disk is not used: it is downloaded again.
    std::string altered = testing::read_text(kept / archive.parts[1].sha256);
    // Flipping one bit leaves the length at 5000, so the damage can only be found by computing the
    // digest again.
    altered[10] ^= 1;
    testing::write_text(kept / archive.parts[1].sha256, altered);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    fs::remove_all(work);
    fs::create_directories(work);
    // Calls the download directly, not through the helper, because the progress reports are wanted
    // here.
    ASSERT_TRUE(download_archive(
        archive, work,
        [&](std::uint64_t received, std::uint64_t total) { reports.emplace_back(received, total); },
        kept));
    EXPECT_EQ(server.requested_paths().back(), "/dist/v1/p2");
    EXPECT_EQ(testing::read_text(work / "app.zip"), contents["v1"]);
    ASSERT_FALSE(reports.empty());
    // The total is 4 * 5000 = 20000, and the last report must reach it although only 5000 bytes
    // came over the network.
    EXPECT_EQ(reports.back(), std::pair(archive.size, archive.size)) << "kept parts count too";
    // The total is the same throughout, so sorted pairs mean that the received count never goes
    // back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    // Everything kept: nothing is asked for.
    EXPECT_EQ(download(archive), std::pair(std::string(), std::vector<std::string>{}));
}

// A part the studio's mirror gives wrong is taken from the server, with the parts after it: the
// mirror's run of the parts ends there, and the server's starts at that part.
TEST_F(PartsTest, APartTheMirrorGivesWrongComesFromTheServerWithTheRest) {
    const FileManifest archive = publish_parts("v3", 4, 5000, 'm');
    // The mirror takes its authority from the first server's folder, so that curl trusts both
    // servers through the same authority.
    testing::HttpsServer mirror(root() / "miroir",
                                testing::HttpsServer::Options{.authority = server.folder()});
    // The files are copied before the second part is altered, so the main server keeps the right
    // bytes and the mirror differs from it in that part alone.
    fs::copy(server.www() / "dist", mirror.www() / "dist", fs::copy_options::recursive);
    std::string second = testing::read_text(mirror.www() / "dist/v3/p2");
    second[10] ^= 1;
    testing::write_text(mirror.www() / "dist/v3/p2", second);
    // The mirror is set only around this one download and cleared before the checks, so a failed
    // ASSERT, which leaves the test at once, cannot leave it set.
    set_mirror_base_url(mirror.base_url() + "/dist", RunScope::user());
    const auto [outcome, from_server] = download(archive);
    set_mirror_base_url("", RunScope::user());
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(testing::read_text(work / "app.zip"), contents["v3"]);
    // The first part is missing from this list because the mirror's copy passed its check. The
    // server's run starts at the second part and goes on to the fourth, without returning to the
    // mirror.
    EXPECT_EQ(from_server, (std::vector<std::string>{"/dist/v3/p2", "/dist/v3/p3", "/dist/v3/p4"}));
    const std::vector<std::string> from_mirror = mirror.requested_paths();
    // The mirror may have been asked for further parts before its run was stopped, so only the
    // first two requests are compared. The size is asserted first because the range below would
    // otherwise run past the end.
    ASSERT_GE(from_mirror.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(from_mirror.begin(), from_mirror.begin() + 2),
              (std::vector<std::string>{"/dist/v3/p1", "/dist/v3/p2"}));
}

TEST_F(PartsTest, KeptPartsBelongToOneVersionAndAWrongPartIsNeverKept) {
    const FileManifest first = publish_parts("v1", 3, 4000, 'a');
    // Removing the file gives a missing-file answer in the middle of the run, unlike the shortened
    // part of the retry test, yet the parts around it are kept just the same.
    fs::remove(server.www() / "dist/v1/p2");
    EXPECT_EQ(download(first).first,
              "Fichier absent du serveur Morvane (catalogue à republier ?).");
    // The third came whole after the missing second, on the same connection.
    std::vector<std::string> whole = {first.parts[0].sha256, first.parts[2].sha256};
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(kept_files(), whole);

    // The next version's parts differ: none of the first version's is used, and they go.
    FileManifest second = publish_parts("v2", 3, 4000, 'k');
    // The file on the server matches its own content but not this digest, so the part arrives
    // complete and still has to be refused.
    second.parts[1].sha256 = sha256_hex("autre chose"); // published wrong
    const auto [damaged, asked] = download(second);
    EXPECT_EQ(damaged, "Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie.");
    // The run ends at the wrong part: the next may have been asked for meanwhile, and kept
    // when it came whole; the wrong one never is.
    const std::vector<std::string> all{"/dist/v2/p1", "/dist/v2/p2", "/dist/v2/p3"};
    EXPECT_TRUE(asked == all || asked == std::vector<std::string>(all.begin(), all.end() - 1))
        << joined(asked);
    std::vector<std::string> kept_now = kept_files();
    // The third part may or may not have been kept, depending on how far the run had gone, so it
    // is taken out before comparing. What must remain is the first part of the second version
    // alone, with nothing left from the first version.
    std::erase(kept_now, second.parts[2].sha256);
    EXPECT_EQ(kept_now, std::vector<std::string>{second.parts[0].sha256});

    // A catalogue whose digests are not digests never names a file of the cache.
    FileManifest hostile = first;
    // The digest normally serves as a file name in the kept folder, so a text with "../" in it
    // would lead elsewhere. The download must fail as a mismatch, and the file placed at the root
    // must stay as it was, neither overwritten nor deleted.
    hostile.parts[0].sha256 = "../../../canari";
    testing::write_text(root() / "canari", "intact");
    EXPECT_EQ(download(hostile).first,
              "Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie.");
    EXPECT_EQ(testing::read_text(root() / "canari"), "intact");
}

class FollowedDownloadTest : public testing::IsolatedTest {
  protected:
    // Unlike the fixture above, this one starts no server and sets no address: each test picks its
    // own, and the destructor clears it.
    FollowedDownloadTest() { fs::create_directories(work); }
    ~FollowedDownloadTest() override { set_server_settings({}); }

    json part(const std::string& name, const std::string& bytes) {
        testing::write_text(served / name, bytes);
        return {{"chemin", name}, {"taille", bytes.size()}, {"sha256", sha256_hex(bytes)}};
    }

    const fs::path work = root() / "travail";
    const fs::path served = root() / "servi";
};

TEST_F(FollowedDownloadTest, PartsAreReadAsTheyArrive) {
    const std::string bytes(10000, 'p');
    testing::ScriptedServer server([](const std::string&) { return std::string(); });
    // Sends 1000 bytes every 60 ms up to 10000, so the body takes about 600 ms. That leaves room
    // for several progress reports while it is still arriving.
    server.stream("/lent", "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n",
                  std::string(1000, 'p'), std::chrono::milliseconds(60), bytes.size());
    set_server_settings({server.base_url(), ""});
    json archive = {{"chemin", "app.zip"}, {"taille", bytes.size()}, {"sha256", sha256_hex(bytes)}};
    archive["parties"].push_back(
        {{"chemin", "lent"}, {"taille", bytes.size()}, {"sha256", sha256_hex(bytes)}});
    std::vector<std::uint64_t> received;
    ASSERT_TRUE(download_archive(*parse_file_manifest(archive), work,
                                 [&](std::uint64_t count, std::uint64_t total) {
                                     EXPECT_EQ(total, bytes.size());
                                     received.push_back(count);
                                 }));
    ASSERT_GE(received.size(), 3u) << "reported while the part arrived, at most every 100 ms";
    // The first report may come before anything has been received, so the second is the one
    // examined. A value strictly between 0 and 10000 proves that the file was read while it was
    // still growing.
    EXPECT_GT(received[1], 0u);
    EXPECT_LT(received[1], bytes.size());
    EXPECT_EQ(received.back(), bytes.size());
    EXPECT_EQ(testing::read_text(work / "app.zip"), bytes);
}

TEST_F(FollowedDownloadTest, AFileStartedOverByCurlIsJudgedOnItsLastBytes) {
    const std::string first(3000, 'a'), second(5000, 'b');
    json archive = {{"chemin", "app.zip"},
                    {"taille", first.size() + second.size()},
                    {"sha256", sha256_hex(first + second)}};
    archive["parties"].push_back(part("p1", first));
    archive["parties"].push_back(part("p2", second));
    // Nothing answers at this address, so the downloads can succeed only through the script that
    // replaces curl.
    set_server_settings({"https://127.0.0.1:1", ""});
    // As curl does when it retries after an error page: each file is cut back to nothing and
    // written again, after its pause or (as the follower may see it) at once.
    for (const char* pause : {"sleep 0.3", ":"}) {
        testing::write_script(root() / "curl",
                              "while [ $# -gt 0 ]; do\n"
                              "if [ \"$1\" != -o ]; then shift; continue; fi\n"
                              "out=\"$2\"; url=\"$3\"; shift 3\n"
                              "printf '<html>503 Service Unavailable, ' > \"$out\"\n"
                              "printf 'réessayez plus tard</html>' >> \"$out\"\n" +
                                  std::string(pause) + "\ncat '" + served.native() +
                                  "'/\"${url##*/}\" > \"$out\"\nprintf '200\\n'\ndone\n");
        set_tool_override("/usr/bin/curl", root() / "curl");
        // If the follower had kept the error page's bytes in its running digest or count, the
        // first part would fail its check here, although the file on disk ends up right.
        const Status outcome = download_archive(*parse_file_manifest(archive), work);
        EXPECT_TRUE(outcome) << pause << ": " << (outcome ? "" : outcome.error());
        EXPECT_EQ(testing::read_text(work / "app.zip"), first + second) << pause;
        // A part of its own comes by its own curl run: judged the same way.
        json alone = {{"chemin", "seul.zip"},
                      {"taille", first.size()},
                      {"sha256", sha256_hex(first)},
                      {"parties", json::array({part("p1", first)})}};
        // Reuses the same work folder, so the archive of the two-part download must be replaced by
        // this one.
        const Status single = download_archive(*parse_file_manifest(alone), work);
        EXPECT_TRUE(single) << pause << ": " << (single ? "" : single.error());
        EXPECT_EQ(testing::read_text(work / "app.zip"), first) << pause;
    }
}

TEST_F(OnlineTest, IconsAreDownloadedVerifiedAndCached) {
    const std::string png = testing::png_bytes(16, 16, 10, 20, 30);
    // The archive manifest is left empty because only the icon is fetched in this test.
    auto entry_with_icon = [&](const std::string& id, json icon) {
        AppEntry entry;
        entry.bundle_id = id;
        entry.online = OnlineFiles{FileManifest{}, parse_file_manifest(icon)};
        return entry;
    };
    json good = publish("icones/bon.png", png);
    json unsized = good;
    unsized["taille"] = 0;
    // The declared size is that of the longer file actually published, so the size check passes
    // and only the digest, taken from the original image, can refuse it.
    json damaged = publish("icones/abime.png", png + "x");
    damaged["sha256"] = sha256_hex(png);
    const std::vector<AppEntry> entries = {entry_with_icon("com.quelbrin.bon", good),
                                           entry_with_icon("com.quelbrin.sanstaille", unsized),
                                           entry_with_icon("com.quelbrin.abime", damaged)};
    Shared<IconMap> icons;
    extract_icons(entries, icons);
    const IconMap found = icons.with([](const IconMap& map) { return map; });
    // The cache name joins the bundle identifier and the first 12 digits of the icon's digest. An
    // icon that changes therefore gets a new file name, and the old file is not mistaken for it.
    const fs::path cached =
        icon_cache_dir() / ("com.quelbrin.bon-" + sha256_hex(png).substr(0, 12) + ".png");
    ASSERT_EQ(found.count("com.quelbrin.bon"), 1u);
    EXPECT_EQ(found.at("com.quelbrin.bon"), cached);
    EXPECT_EQ(testing::read_text(cached), png);
    EXPECT_EQ(found.count("com.quelbrin.sanstaille"), 1u) << "no size: only the SHA-256 is checked";
    // A rejected icon is simply absent from the map; it does not stop the other entries from
    // getting theirs.
    EXPECT_EQ(found.count("com.quelbrin.abime"), 0u);
    for (const std::string& name : testing::tree_of(icon_cache_dir())) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << "a rejected download is deleted";
    }

    const std::size_t requests = server.requested_paths().size();
    Shared<IconMap> again;
    // A new, empty map is passed in, so the icon it receives must come from the cache folder and
    // not from an earlier result in memory.
    extract_icons({entries.front()}, again);
    EXPECT_EQ(server.requested_paths().size(), requests) << "a cached icon is not downloaded again";
    EXPECT_EQ(again.with([](const IconMap& map) { return map.size(); }), 1u);
}

// Online installs, from the catalogue entry to the installed bundle.
class OnlineInstallTest : public OnlineTest {
  protected:
    explicit OnlineInstallTest(const std::string& rate_limit = {}) : OnlineTest(rate_limit) {
        // The folders an install would create are made beforehand, so that comparing the disk
        // before and after shows only what a particular install did.
        fs::create_directories(trash_dir(RunScope::user()));
        // What an install may leave: its (empty) downloads folder.
        fs::create_directories(online_cache_dir(RunScope::user()) / "telechargements");
        app.install_dir = default_install_dir();
        app.online = true;
    }

    // Publishes the items as a zip under a fixed path, so a second call replaces the first
    // archive. The returned entry carries an archive manifest and no icon.
    AppEntry entry_for(const std::vector<testing::ZipItem>& items,
                       const std::string& version = "2.0") {
        AppEntry entry;
        entry.name = "Outil";
        entry.bundle_id = "com.quelbrin.outil";
        entry.version = version;
        entry.online =
            OnlineFiles{*parse_file_manifest(publish("outil/app.zip", testing::zip_bytes(items)))};
        return entry;
    }

    // Builds a bundle on disk, reads it into zip items and deletes it again, so that nothing is
    // left to show up in a later comparison of the disk.
    std::vector<testing::ZipItem> bundle_items(const testing::FakeBundle& bundle) {
        const fs::path made = testing::make_fake_bundle(root() / "fabrique", "Outil.app", bundle);
        auto items = testing::zip_items_of(made);
        fs::remove_all(root() / "fabrique");
        return items;
    }

    // Starts the install and collects every label and the outcome it goes through.
    // The steps the task went through, as seen by polling; the download's progress counts
    // are left out, so that one step shows once however many counts it reported.
    std::vector<TaskMessage> install(const AppEntry& entry) {
        std::vector<TaskMessage> seen;
        // Polling begins after this call, so a second install of the same app relies on the new
        // message having replaced the old result by the time it returns; otherwise the loop would
        // end on the earlier outcome.
        start_install(app, entry);
        EXPECT_TRUE(testing::eventually([&] {
            std::optional<TaskMessage> message = task_of(app.tasks, entry.bundle_id);
            if (message) {
                message->progress.reset();
            }
            // Adds a message only when it differs from the last one seen. A step shorter than the
            // polling interval can be missed, so callers should rely on the last element and treat
            // the middle ones as optional.
            if (message && (seen.empty() || !(seen.back() == *message))) {
                seen.push_back(*message);
            }
            return message && !message->is_running();
        }));
        return seen;
    }

    App app;
};

TEST_F(OnlineInstallTest, DownloadsUnpacksAndInstalls) {
    const AppEntry entry = entry_for(bundle_items({.short_version = "2.0"}));
    const std::vector<TaskMessage> seen = install(entry);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), TaskMessage::running(label_downloading));
    EXPECT_EQ(seen.back(),
              TaskMessage::done("Outil 2.0 installée (" + default_install_dir().native() + ")"));
    // The installing step may pass between two polls, so its label is checked only when three
    // messages were seen.
    if (seen.size() == 3) {
        EXPECT_EQ(seen[1], TaskMessage::running(label_installing));
    }
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
    EXPECT_TRUE(testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty())
        << "work folder gone";
}

TEST_F(OnlineInstallTest, AnInstallCutShortIsTakenUpAndLeavesNoPartBehind) {
    const std::string zip = testing::zip_bytes(bundle_items({.short_version = "2.0"}));
    const std::size_t half = zip.size() / 2;
    json archive = {
        {"chemin", "outil/app.zip"}, {"taille", zip.size()}, {"sha256", sha256_hex(zip)}};
    archive["parties"].push_back(publish("outil/p1", zip.substr(0, half)));
    archive["parties"].push_back(publish("outil/p2", zip.substr(half)));
    // The manifest was made from the full second half, so the 100 bytes now on the server fall
    // short of zip.size() - half, the count named in the message.
    server.publish("dist/outil/p2", zip.substr(half, 100)); // cut short
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.online = OnlineFiles{*parse_file_manifest(archive)};

    EXPECT_EQ(install(entry).back(),
              TaskMessage::failed("Téléchargement incomplet (100 octets sur " +
                                  std::to_string(zip.size() - half) + ")."));
    // The verified first half outlives the failed install, while the downloads folder checked
    // below is emptied even on failure.
    EXPECT_EQ(testing::tree_of(kept_parts_dir(entry.bundle_id, RunScope::user())),
              std::vector<std::string>{archive["parties"][0]["sha256"].get<std::string>()});
    EXPECT_TRUE(testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty());

    server.publish("dist/outil/p2", zip.substr(half));
    const std::size_t before = server.requested_paths().size();
    // The finished install proves that the kept first half and the newly fetched second half make
    // up a valid zip.
    EXPECT_EQ(install(entry).back().kind, TaskMessage::Kind::Done);
    EXPECT_EQ(server.requested_paths().size(), before + 1) << "only the missing part";
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Outil.app")->version, "2.0");
    // Polled because the kept parts may be removed slightly after the task reports that it is
    // done.
    EXPECT_TRUE(testing::eventually([&] {
        return !fs::exists(kept_parts_dir(entry.bundle_id, RunScope::user()));
    })) << "emptied once installed";
    EXPECT_TRUE(testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty());
}

TEST_F(OnlineInstallTest, NamesWithAccentsAreUnpacked) {
    const fs::path made =
        testing::make_fake_bundle(root() / "fabrique", "Débit Disque.app", {.executable = "Débit"});
    const auto items = testing::zip_items_of(made);
    fs::remove_all(root() / "fabrique");
    AppEntry entry = entry_for(items);
    entry.name = "Débit Disque";
    const TaskMessage outcome = install(entry).back();
    EXPECT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
    // Both the bundle folder and the executable inside it carry an accent, so the names must
    // survive zipping, unpacking and moving into place.
    EXPECT_TRUE(fs::exists(default_install_dir() / "Débit Disque.app/Contents/MacOS/Débit"));
}

TEST_F(OnlineInstallTest, RefusedArchivesInstallNothing) {
    struct Case {
        const char* what;
        std::vector<testing::ZipItem> items;
        std::string error;
    };
    // Every item is moved one folder down and an entry for that folder is put first, so the zip is
    // valid and holds a complete app, just not at its top level.
    std::vector<testing::ZipItem> nested = bundle_items({});
    for (auto& item : nested) {
        item.name = "dossier/" + item.name;
    }
    nested.insert(nested.begin(), {"dossier/", "", 0755});
    std::vector<testing::ZipItem> escaping = bundle_items({});
    // The app itself is intact and only this extra entry climbs out. The whole archive must be
    // refused, not just the one entry.
    escaping.push_back({"../../../../evade.txt", "dehors"});
    const Case cases[] = {
        {"another app", bundle_items({.bundle_id = "com.quelbrin.autre"}),
         "L'archive contient com.quelbrin.autre, pas com.quelbrin.outil."},
        {"no app at the top", nested, "Pas d'app dans l'archive."},
        {"an entry leaving the folder", escaping, "Archive illisible (ditto)."},
        {"not a zip", {}, "Archive illisible (ditto)."},
    };
    // The install folder is made ready before the archive is unpacked beside it.
    prepare_install_folder("com.quelbrin.outil", default_install_dir(), RunScope::user());
    for (const Case& c : cases) {
        AppEntry entry = entry_for(c.items);
        // An empty item list marks the case that is not a zip: plain text is published over the
        // same path with a matching manifest. Size and digest are then right, and the failure
        // comes from unpacking.
        if (c.items.empty()) {
            entry.online->archive =
                *parse_file_manifest(publish("outil/app.zip", "pas une archive"));
        }
        // Nothing may change but the log, which records the failure.
        const auto disk = [&] {
            // The log's folder is dropped along with the log itself, since writing the log can
            // change the record of the folder too.
            testing::DiskRecord record = testing::record_disk({root() / "home", root() / "system"});
            record.entries.erase(log_file_path(RunScope::user()).native());
            record.entries.erase(log_file_path(RunScope::user()).parent_path().native());
            return record;
        };
        const testing::DiskRecord before = disk();
        EXPECT_EQ(install(entry).back(), TaskMessage::failed(c.error)) << c.what;
        EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app")) << c.what;
        EXPECT_TRUE(
            testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty())
            << c.what;
        // The escaping entry is looked for at two levels above the work folder, in addition to the
        // full comparison of the disk below.
        EXPECT_FALSE(fs::exists(online_cache_dir(RunScope::user()) / "evade.txt"));
        EXPECT_FALSE(fs::exists(root() / "evade.txt"));
        EXPECT_EQ(testing::disk_changes(before, disk()), "") << c.what;
        // The log must hold the same sentence the user was shown, preceded by the app's name.
        EXPECT_NE(
            testing::read_text(log_file_path(RunScope::user())).find("échec : Outil : " + c.error),
            std::string::npos)
            << c.what;
    }
}

TEST_F(OnlineInstallTest, VersionsThatWouldLeaveTheCacheAreRefused) {
    // The work folder is named after the bundle identifier and the version, so a version
    // containing "../" would place it outside the cache. The name is refused as a whole and not
    // cleaned up.
    const AppEntry entry = entry_for(bundle_items({}), "../../dehors");
    EXPECT_EQ(install(entry).back(),
              TaskMessage::failed("Nom de fichier refusé : « com.quelbrin.outil-../../dehors »"));
    EXPECT_FALSE(fs::exists(cache_dir(RunScope::user()) / "dehors"));
}

// A server at 200 kB a second: an archive of a few megabytes takes long enough to cancel.
class CancelledInstallTest : public OnlineInstallTest {
  protected:
    CancelledInstallTest() : OnlineInstallTest("200k") {}
};

TEST_F(CancelledInstallTest, ACancelledDownloadEndsAtOnceAndKeepsOnlyVerifiedParts) {
    // The first part is small enough to finish quickly even at the limited rate, while the second
    // is large enough to be still under way when the cancel comes.
    const std::string first(20'000, 'a');
    const std::string second(4'000'000, 'b'); // 20 s at the server's pace
    json archive = {{"chemin", "outil/app.zip"},
                    {"taille", first.size() + second.size()},
                    {"sha256", sha256_hex(first + second)}};
    archive["parties"].push_back(publish("outil/p1", first));
    archive["parties"].push_back(publish("outil/p2", second));
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.online = OnlineFiles{*parse_file_manifest(archive)};

    start_install(app, entry);
    ASSERT_TRUE(testing::eventually([&] {
        const std::optional<TaskMessage> task = task_of(app.tasks, entry.bundle_id);
        // Waits for more than 120,000 bytes: the first part's 20,000 plus 100,000 of the second.
        // At that point the first part is complete and the second clearly unfinished.
        return task && task->progress && task->progress->received > first.size() + 100'000;
    })) << "the second part is on its way";
    cancel_download(app, entry.bundle_id);
    // A cancelled task disappears altogether and is not shown as failed. The 5 second limit is
    // well below the 20 seconds the download needs, so simply letting it run to its end would not
    // pass.
    EXPECT_TRUE(testing::eventually([&] { return !task_of(app.tasks, entry.bundle_id); }, 5s))
        << "the card shows what it showed before, long before the download would end";
    EXPECT_FALSE(fs::exists(default_install_dir() / "Outil.app"));
    EXPECT_TRUE(testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty());
    EXPECT_EQ(testing::tree_of(kept_parts_dir(entry.bundle_id, RunScope::user())),
              std::vector<std::string>{archive["parties"][0]["sha256"].get<std::string>()})
        << "the verified part waits for the next try";
    EXPECT_NE(
        testing::read_text(log_file_path(RunScope::user())).find("Outil : téléchargement annulé"),
        std::string::npos);
    // Cancelling is the user's own choice, so the log must record it as a cancellation and contain
    // no failure line.
    EXPECT_EQ(testing::read_text(log_file_path(RunScope::user())).find("échec"), std::string::npos);

    // A new start is not told the app is busy, asks only for the missing part, and may be
    // cancelled again.
    const std::size_t asked_before = server.requested_paths().size();
    start_install(app, entry);
    ASSERT_TRUE(testing::eventually([&] {
        const std::optional<TaskMessage> task = task_of(app.tasks, entry.bundle_id);
        // The kept part counts as received, so going past 20,000 means that new bytes of the
        // second part are arriving.
        return task && task->progress && task->progress->received > first.size();
    })) << "downloading again";
    cancel_download(app, entry.bundle_id);
    EXPECT_TRUE(testing::eventually([&] { return !task_of(app.tasks, entry.bundle_id); }, 5s));
    // The server logs a request once it ends; the first try's may come late, as another p2.
    EXPECT_TRUE(testing::eventually([&] {
        const auto paths = server.requested_paths();
        return paths.size() > asked_before && paths.back() == "/dist/outil/p2";
    }));
    const auto paths = server.requested_paths();
    // The first part must not be requested again, as its kept copy serves. The second may appear
    // twice, so only the absence of the first is checked.
    EXPECT_EQ(
        std::count(paths.begin() + static_cast<long>(asked_before), paths.end(), "/dist/outil/p1"),
        0);
}

} // namespace
} // namespace morvane
