#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "catalogue/icon_cache.h"
#include "catalogue/installed.h"
#include "enligne/archive_check.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/kept_parts.h"
#include "enligne/server.h"
#include "install/install_pipeline.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "support/disk_limit.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/scripted_server.h"
#include "support/signing.h"
#include "support/zip_archive.h"
#include "ui/headless.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace morvane {
namespace {

using nlohmann::json;
using testing::DiskLimit;
using testing::sha256_hex;

// Faults met during an install, each checked against what it leaves on disk: nothing at all,
// but for what the install is allowed to leave behind (its empty downloads folder, the install
// folder and its icon, which exist before the test takes its first record).
class FaultTest : public testing::IsolatedTest {
  protected:
    FaultTest()
        : server([this](const std::string& path) {
              const auto found = responses.find(path);
              return found == responses.end() ? std::string("HTTP/1.1 404 Not Found\r\n\r\n")
                                              : found->second;
          }) {
        set_server_settings({server.base_url() + "/dist", ""});
        fs::create_directories(trash_dir(RunScope::user()));
        fs::create_directories(online_cache_dir(RunScope::user()) / "telechargements");
        testing::write_text(root() / "canary/temoin.txt", "rien ne doit changer ici");
        app.install_dir = default_install_dir();
        prepare_install_folder("com.quelbrin.outil", app.install_dir, RunScope::user());
        old_copy = testing::make_fake_bundle(app.install_dir, "Outil.app");
        app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    }
    ~FaultTest() override { set_server_settings({}); }

    // Publishes bytes as the server's answer for a path of the distribution.
    json serve(const std::string& path, const std::string& body, const std::string& response) {
        responses["/dist/" + path] = response;
        return {{"chemin", path}, {"taille", body.size()}, {"sha256", sha256_hex(body)}};
    }
    json serve(const std::string& path, const std::string& body) {
        return serve(path, body, testing::http_response(body));
    }

    std::string archive_of(const testing::FakeBundle& bundle) {
        const fs::path made = testing::make_fake_bundle(root() / "fabrique", "Outil.app", bundle);
        const std::string zip = testing::zip_bytes(testing::zip_items_of(made));
        fs::remove_all(root() / "fabrique");
        return zip;
    }

    AppEntry online_entry(const json& archive) {
        AppEntry entry;
        entry.name = "Outil";
        entry.bundle_id = "com.quelbrin.outil";
        entry.version = "2.0";
        entry.online = OnlineFiles{*parse_file_manifest(archive)};
        return entry;
    }

    // Runs the install to its end on this thread; returns its last word.
    TaskMessage install(const AppEntry& entry) {
        InstallJob job{entry, app.install_dir, old_copy, app.tasks, {}};
        install_task(job);
        return task_of(app.tasks, entry.bundle_id).value_or(TaskMessage::failed("(rien)"));
    }

    testing::DiskRecord disk() {
        return testing::record_disk(testing::watched_folders(app.install_dir, root() / "canary"));
    }

    // What changed on disk, but for the verified parts an install keeps for its retry: files
    // of the app's kept-parts folder that hold the bytes their name is the digest of.
    std::string changes_but_kept_parts(const testing::DiskRecord& before) {
        const std::string kept_root = (online_cache_dir(RunScope::user()) / "parties").native();
        const std::string kept = kept_parts_dir("com.quelbrin.outil", RunScope::user()).native();
        std::istringstream lines(testing::disk_changes(before, disk()));
        std::string rest;
        for (std::string line; std::getline(lines, line);) {
            const std::string path = line.substr(2);
            const bool added = line.starts_with("+ ");
            const bool verified_part =
                added && path.starts_with(kept + "/") &&
                sha256_hex(testing::read_text(path)) == fs::path(path).filename().native();
            if (!(added && (path == kept_root || path == kept)) && !verified_part) {
                rest += line + "\n";
            }
        }
        return rest;
    }

    std::map<std::string, std::string> responses;
    testing::ScriptedServer server;
    App app;
    fs::path old_copy;
};

// A folder-source entry for the bundle at `bundle` (a link, perhaps).
AppEntry folder_entry(const fs::path& bundle, const std::string& version = "2.0") {
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = version;
    entry.app_path = bundle;
    return entry;
}

// The staging folders an install left in `folder`.
std::vector<std::string> staging_leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().filename().native().starts_with(".Outil.app.morvane")) {
            names.push_back(item.path().filename().native());
        }
    }
    return names;
}

TEST_F(FaultTest, RefusedDownloadsAndFullDisksChangeNothing) {
    const std::string whole =
        archive_of({.short_version = "2.0", .script = std::string(200000, '#')});
    const std::size_t half = whole.size() / 2;
    const std::string html = "<html><body>Erreur interne du serveur</body></html>";
    const std::string incomplete = "Téléchargement incomplet (";
    const std::string damaged =
        "Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie.";
    struct Case {
        const char* what;
        std::function<json()> archive; // publishes and returns the manifest
        std::function<std::optional<DiskLimit>()> limit;
        std::string error_start;
    };
    auto parts = [&](std::string second_response) {
        json manifest = {
            {"chemin", "outil.zip"}, {"taille", whole.size()}, {"sha256", sha256_hex(whole)}};
        manifest["parties"].push_back(serve("p1", whole.substr(0, half)));
        const std::string second = whole.substr(half);
        manifest["parties"].push_back(
            serve("p2", second,
                  second_response.empty() ? testing::http_response(second) : second_response));
        return manifest;
    };
    const Case cases[] = {
        {"connection cut halfway through the archive",
         [&] {
             return serve("outil.zip", whole,
                          testing::http_response(whole.substr(0, half), whole.size()));
         },
         {},
         incomplete + std::to_string(half) + " octets sur " + std::to_string(whole.size()) + ")."},
        {"connection cut halfway through a part",
         [&] {
             const std::string second = whole.substr(half);
             return parts(testing::http_response(second.substr(0, 1000), second.size()));
         },
         {},
         incomplete + "1000 octets sur " + std::to_string(whole.size() - half) + ")."},
        {"more bytes than announced",
         [&] {
             json manifest = serve("outil.zip", whole, testing::http_response(whole + "en trop"));
             return manifest;
         },
         {},
         incomplete + std::to_string(whole.size() + 7) + " octets sur " +
             std::to_string(whole.size()) + ")."},
        {"an HTML error page sent with 200",
         [&] {
             json manifest = serve("outil.zip", whole, testing::http_response(html));
             manifest["taille"] = 0;
             return manifest;
         },
         {},
         damaged},
        {"disk full during the download",
         [&] {
             // A full disk makes curl's writes fail; it goes on and reports the status it got.
             const std::string curl = resolve_tool_program("/usr/bin/curl");
             testing::write_script(root() / "curl", "trap '' XFSZ\nexec '" + curl + "' \"$@\"");
             set_tool_override("/usr/bin/curl", root() / "curl");
             return serve("outil.zip", whole);
         },
         [&] { return std::optional<DiskLimit>(std::in_place, half); }, incomplete},
        {"disk full while the parts are put together", [&] { return parts(""); },
         [&] { return std::optional<DiskLimit>(std::in_place, whole.size() - 10); },
         "fichier trop grand pour ce disque"},
        {"disk full while unpacking", [&] { return serve("outil.zip", whole); },
         [&] { return std::optional<DiskLimit>(std::in_place, whole.size() + 1000); },
         "Archive illisible (ditto)."},
    };
    for (const Case& c : cases) {
        responses.clear();
        clear_tool_overrides();
        fs::remove_all(online_cache_dir(RunScope::user()) / "parties");
        const AppEntry entry = online_entry(c.archive());
        const testing::DiskRecord before = disk();
        TaskMessage outcome = TaskMessage::failed("");
        {
            auto limit = c.limit ? c.limit() : std::nullopt;
            outcome = install(entry);
        }
        EXPECT_EQ(outcome.kind, TaskMessage::Kind::Failed) << c.what;
        EXPECT_EQ(outcome.text.rfind(c.error_start, 0), 0u) << c.what << ": " << outcome.text;
        EXPECT_EQ(changes_but_kept_parts(before), "") << c.what;
    }
}

TEST_F(FaultTest, BodiesLongerThanAnnouncedAreCutAtTheirSize) {
    const std::string whole =
        archive_of({.short_version = "2.0", .script = std::string(200000, '#')});
    const std::size_t half = whole.size() / 2;
    const std::string block(64 * 1024, 'x');
    const std::string close_delimited = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string false_length =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* what;
        bool in_parts;
        std::string head;
        std::string chunk;
    };
    const Case cases[] = {
        {"an endless archive without a length", false, close_delimited, block},
        {"an endless chunked archive", false, chunked, testing::http_chunk(block)},
        {"an endless archive under a false length", false, false_length, block},
        {"an endless second part without a length", true, close_delimited, block},
        {"an endless chunked second part", true, chunked, testing::http_chunk(block)},
        {"an endless second part under a false length", true, false_length, block},
    };
    for (const Case& c : cases) {
        responses.clear();
        fs::remove_all(online_cache_dir(RunScope::user()) / "parties");
        json manifest = serve("outil.zip", whole);
        std::uint64_t limit = whole.size();
        if (c.in_parts) {
            manifest["parties"].push_back(serve("p1", whole.substr(0, half)));
            manifest["parties"].push_back(serve("p2", whole.substr(half)));
            limit = whole.size() - half;
        }
        server.stream(c.in_parts ? "/dist/p2" : "/dist/outil.zip", c.head, c.chunk);
        const testing::DiskRecord before = disk();
        const std::uint64_t streamed = server.streamed_bytes();
        const TaskMessage outcome = install(online_entry(manifest));
        EXPECT_EQ(outcome.kind, TaskMessage::Kind::Failed) << c.what;
        EXPECT_EQ(outcome.text.rfind("Téléchargement incomplet (", 0), 0u)
            << c.what << ": " << outcome.text;
        EXPECT_NE(outcome.text.find(" octets sur " + std::to_string(limit) + ")."),
                  std::string::npos)
            << c.what << ": " << outcome.text;
        // Ended at once: what the server got out is its size and what the sockets held.
        EXPECT_LT(server.streamed_bytes() - streamed, limit + (64u << 20)) << c.what;
        EXPECT_EQ(changes_but_kept_parts(before), "") << c.what;
    }
}

TEST_F(FaultTest, ARedirectFromHttpsToPlainHttpIsNotFollowed) {
    const std::string whole = archive_of({.short_version = "2.0"});
    const json manifest = serve("outil.zip", whole);
    testing::HttpsServer secure(root() / "https");
    const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
    set_server_settings({secure.base_url() + "/vers-http/" + port + "/dist", ""});
    const testing::DiskRecord before = disk();
    EXPECT_EQ(install(online_entry(manifest)),
              TaskMessage::failed("Serveur Morvane : réponse HTTP 301."));
    EXPECT_EQ(testing::disk_changes(before, disk()), "");
    EXPECT_TRUE(server.requested_paths().empty()) << "the plain server is never asked";
    EXPECT_FALSE(secure.requested_paths().empty());
}

// Catalogues a server could send in place of the publisher's current one.
TEST_F(FaultTest, OversizedAndReplayedCataloguesAreRefused) {
    const testing::SigningKey key;
    set_server_settings({server.base_url() + "/dist", key.public_key_text()});
    auto catalogue = [&](std::optional<std::uint64_t> publication, const std::string& version) {
        json root = {{"apps", json::array({{{"bundle", "com.quelbrin.outil"},
                                            {"version", version},
                                            {"mac", serve("outil.zip", "zip")}}})}};
        if (publication) {
            root["publication"] = *publication;
            root["expiration"] = 4000000000;
        }
        const std::string text = root.dump();
        responses["/dist/catalogue.json"] = testing::http_response(text);
        responses["/dist/catalogue.json.sig"] = testing::http_response(key.sign(text));
    };
    Shared<OnlineCatalogue> state;
    auto fetch = [&] {
        fetch_online_catalogue(state, {});
        return state.with([](const OnlineCatalogue& s) { return s; });
    };
    catalogue(200, "2.0");
    ASSERT_FALSE(fetch().error.has_value());

    const std::string block(64 * 1024, '{');
    const std::string endless = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::string error;
    };
    const Case cases[] = {
        {"an endless catalogue", [&] { server.stream("/dist/catalogue.json", endless, block); },
         "Catalogue en ligne trop gros (plus de 1048576 octets) : refusé."},
        {"an endless signature", [&] { server.stream("/dist/catalogue.json.sig", endless, block); },
         "Catalogue en ligne non authentique : signature refusée."},
        {"an older catalogue, validly signed", [&] { catalogue(100, "1.0"); },
         "Catalogue en ligne plus ancien que le dernier reçu : refusé."},
        {"a catalogue from before publication numbers", [&] { catalogue({}, "1.0"); },
         "Catalogue en ligne plus ancien que le dernier reçu : refusé."},
        {"another catalogue under the accepted number", [&] { catalogue(200, "3.0"); },
         "Catalogue en ligne différent de celui déjà reçu sous le même numéro : refusé."},
        {"a number far ahead of the clock, which would lock every later catalogue out",
         [&] { catalogue(static_cast<std::uint64_t>(std::time(nullptr)) + 2 * 86400, "3.0"); },
         "Catalogue en ligne daté de plus d'un jour dans le futur : refusé (vérifier l'horloge "
         "de ce Mac)."},
    };
    std::vector<fs::path> watched = testing::watched_folders(app.install_dir, root() / "canary");
    watched.push_back(settings_dir(RunScope::user()));
    const std::string downloaded = (online_cache_dir(RunScope::user()) / "catalogue.json").native();
    for (const Case& c : cases) {
        const testing::DiskRecord before = testing::record_disk(watched);
        c.serve();
        const OnlineCatalogue after = fetch();
        EXPECT_EQ(after.error, c.error) << c.what;
        ASSERT_EQ(after.entries.size(), 1u) << c.what;
        EXPECT_EQ(after.entries[0].version, "2.0") << c.what << ": the last good list stays";
        // Only the two downloaded files, which are not read past their limit, may differ.
        std::istringstream lines(testing::disk_changes(before, testing::record_disk(watched)));
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("~ " + downloaded, 0), 0u) << c.what << ": " << line;
        }
        EXPECT_LT(fs::file_size(downloaded), 64u << 20) << c.what;
        catalogue(200, "2.0");
    }
    EXPECT_EQ(testing::read_text(accepted_publication_path(RunScope::user())), "200\n");

    // The next run knows which bytes were accepted under the number, and a later number is
    // still accepted.
    state = Shared<OnlineCatalogue>();
    catalogue(200, "3.0");
    EXPECT_EQ(fetch().error,
              "Catalogue en ligne différent de celui déjà reçu sous le même numéro : refusé.");
    catalogue(300, "3.0");
    EXPECT_EQ(fetch().error, std::nullopt);
}

TEST_F(FaultTest, FolderInstallsFailCleanlyWhenTheCopyCannotBeMade) {
    const fs::path source =
        testing::make_fake_bundle(root() / "source", "Outil.app",
                                  {.short_version = "2.0", .script = std::string(200000, '#')});
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.app_path = source;
    const testing::DiskRecord before = disk();
    {
        DiskLimit full_disk(100000);
        const TaskMessage outcome = install(entry);
        EXPECT_EQ(outcome.text.rfind("copie impossible : ", 0), 0u) << outcome.text;
    }
    EXPECT_EQ(testing::disk_changes(before, disk()), "") << "staging removed, old copy untouched";

    fs::remove_all(root() / "source"); // the volume went away after the list was made
    const TaskMessage outcome = install(entry);
    EXPECT_EQ(outcome.text.rfind("copie impossible : ", 0), 0u) << outcome.text;
    EXPECT_NE(outcome.text.find("fichier introuvable"), std::string::npos) << outcome.text;
    EXPECT_EQ(testing::disk_changes(before, disk()), "");
}

// The entries of a bundle made on disk, for an archive written byte by byte.
std::vector<testing::RawZipEntry> raw_entries_of(const fs::path& bundle) {
    std::vector<testing::RawZipEntry> entries;
    for (const testing::ZipItem& item : testing::zip_items_of(bundle)) {
        const bool folder = item.name.back() == '/';
        entries.push_back(
            {.name = item.name,
             .content = item.content,
             .mode = static_cast<std::uint32_t>((folder ? 040000 : 0100000) | item.mode)});
    }
    return entries;
}

// Archives that would put something outside the work folder, or leave there what no app holds,
// whether the archive itself shows it or only the unpacked tree does. The unpacker stands in
// for one that obeys the archive, and sometimes leaves behind what macOS's might.
TEST_F(FaultTest, HostileArchivesAreRefusedAndChangeNothing) {
    const fs::path made =
        testing::make_fake_bundle(root() / "fabrique", "Outil.app", {.short_version = "2.0"});
    const std::vector<testing::RawZipEntry> bundle = raw_entries_of(made);
    fs::remove_all(root() / "fabrique");
    // From the folder the archive is unpacked into, up to the test's root.
    const fs::path unpacked =
        online_cache_dir(RunScope::user()) / "telechargements/com.quelbrin.outil-2.0/app";
    std::string up;
    for (const auto& part : unpacked.lexically_relative(root())) {
        up += part == "" ? "" : "../";
    }
    const fs::path canary_file = root() / "canary/temoin.txt";
    const fs::path elsewhere =
        testing::make_fake_bundle(root() / "ailleurs", "Outil.app", {.short_version = "9.0"});
    constexpr std::uint32_t link_mode = 0120777;
    auto with = [&](std::function<void(std::vector<testing::RawZipEntry>&)> change) {
        std::vector<testing::RawZipEntry> entries = bundle;
        change(entries);
        return testing::raw_zip_bytes(entries);
    };
    const std::string plain = testing::raw_zip_bytes(bundle);
    const std::string contents = "\"$4/Outil.app/Contents";
    struct Case {
        const char* what;
        std::string zip;
        std::string after_unpacking; // shell lines run once the real unpacker is done
        bool unpacked;               // whether the archive may reach the unpacker at all
    };
    const Case cases[] = {
        {"a local name that leaves the folder", with([&](auto& e) {
             e.push_back({.name = "Outil.app/pris", .local_name = up + "canary/pris"});
         }),
         "", false},
        {"a central name that leaves the folder", with([&](auto& e) {
             e.push_back({.name = up + "canary/pris", .local_name = "Outil.app/pris"});
         }),
         "", false},
        {"an entry only the local headers list", with([&](auto& e) {
             e.push_back({.name = up + "canary/pris", .content = "x", .in_central = false});
         }),
         "", false},
        {"an absolute link", with([&](auto& e) {
             e.push_back({.name = "Outil.app/Contents/Resources/lien",
                          .content = canary_file.native(),
                          .mode = link_mode});
         }),
         "", true},
        {"a link that leaves the bundle", with([&](auto& e) {
             e.push_back({.name = "Outil.app/Contents/Resources/lien",
                          .content = "../../../" + up + "canary/temoin.txt",
                          .mode = link_mode});
         }),
         "", true},
        {"a top-level bundle that is a link to another one",
         testing::raw_zip_bytes(
             {{.name = "Outil.app", .content = elsewhere.native(), .mode = link_mode}}),
         "", true},
        {"a hard link to a file outside", plain,
         "ln '" + canary_file.native() + "' " + contents + "/lien\"", true},
        {"a FIFO", plain, "mkfifo " + contents + "/tube\"", true},
        {"a set-user-ID program", plain, "chmod u+s " + contents + "/MacOS/Outil\"", true},
        {"an archive that announces more than its bound",
         with([&](auto& e) { e.back().announced_size = unpacked_bytes_limit(plain.size()); }), "",
         false},
        {"a file that its local header makes a link", with([&](auto& e) {
             e.push_back({.name = "Outil.app/Contents/Resources/lien",
                          .content = "../../../" + up + "canary/temoin.txt",
                          .local_extra = testing::local_attributes_field(3, link_mode)});
         }),
         "", false},
        {"two names that differ only in case", with([&](auto& e) {
             e.push_back({.name = "Outil.app/Contents/Resources/L", .content = "1"});
             e.push_back({.name = "Outil.app/Contents/Resources/l", .content = "2"});
         }),
         "", false},
        {"one accented name in two Unicode forms", with([&](auto& e) {
             e.push_back({.name = "Outil.app/Contents/Resources/\xC3\xA9", .content = "1"});
             e.push_back({.name = "Outil.app/Contents/Resources/e\xCC\x81", .content = "2"});
         }),
         "", false},
        {"a name with a backslash",
         with([&](auto& e) { e.push_back({.name = "Outil.app/Contents/a\\b", .content = "1"}); }),
         "", false},
        {"an archive that unpacks past its bound", plain,
         "truncate -s " + std::to_string(unpacked_bytes_limit(plain.size()) + 1) + " " + contents +
             "/gros\"",
         true},
    };
    const std::string real_ditto = resolve_tool_program("/usr/bin/ditto");
    const fs::path unpacker_ran = root() / "depaquete";
    for (const Case& c : cases) {
        fs::remove(unpacker_ran);
        testing::write_script(root() / "ditto", "if [ \"$1\" = -x ]; then\n  touch '" +
                                                    unpacker_ran.native() + "'\n  '" + real_ditto +
                                                    "' \"$@\" || exit 1\n  " + c.after_unpacking +
                                                    "\n  exit 0\nfi\nexec '" + real_ditto +
                                                    "' \"$@\"");
        set_tool_override("/usr/bin/ditto", root() / "ditto");
        const AppEntry entry = online_entry(serve("outil.zip", c.zip));
        const testing::DiskRecord before = disk();
        const TaskMessage outcome = install(entry);
        EXPECT_EQ(outcome, TaskMessage::failed("Archive illisible (ditto).")) << c.what;
        EXPECT_EQ(fs::exists(unpacker_ran), c.unpacked) << c.what;
        EXPECT_EQ(testing::disk_changes(before, disk()), "") << c.what;
        EXPECT_EQ(testing::read_text(canary_file), "rien ne doit changer ici") << c.what;
    }
    // The same archive without the fault installs.
    clear_tool_overrides();
    const TaskMessage outcome = install(online_entry(serve("outil.zip", plain)));
    EXPECT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
}

// Another user of a shared install folder plants a link at the name the write probe once had:
// the probe neither follows it nor empties what it points to.
TEST_F(FaultTest, APlantedProbeLinkLeavesItsTargetAlone) {
    const fs::path planted = app.install_dir / (".morvane_essai_" + std::to_string(::getpid()));
    fs::create_symlink(root() / "canary/temoin.txt", planted);
    const testing::DiskRecord before = disk();
    EXPECT_TRUE(folder_is_writable(app.install_dir));
    EXPECT_EQ(prepare_install_folder("com.quelbrin.autre", app.install_dir, RunScope::user()),
              app.install_dir);
    EXPECT_EQ(testing::disk_changes(before, disk()), "");
    EXPECT_EQ(testing::read_text(root() / "canary/temoin.txt"), "rien ne doit changer ici");
}

// An executable whose name pgrep would read as a pattern, or that the system cuts (15 bytes on
// Linux, perhaps inside a character), is seen running as itself and no other, and an update
// quits it and opens it again.
TEST_F(FaultTest, RunningAppsAreFoundByTheirWholeName) {
    struct Case {
        const char* what;
        std::string executable;
        std::string look_alike; // a name that the faulty matching confused with it
    };
    const std::string unique = testing::unique_name("");
    const Case cases[] = {
        {"regular expression characters", "O.[u]*" + unique, "Oxu" + unique},
        {"longer than a process name", "OutilDeMontage" + unique,
         "OutilDeMontage" + unique + "Bis"},
        {"cut inside a character", "ÉtalonnageVidéo" + unique, "ÉtalonnageVidéo" + unique + "2"},
    };
    for (const Case& c : cases) {
        const std::string id = "com.quelbrin." + testing::unique_name("r");
        const fs::path starts = root() / "starts";
        fs::remove(starts);
        const fs::path look_alike = testing::make_fake_bundle(
            root() / "autre", "Autre.app", testing::recording_app(id + "x", c.look_alike, starts));
        testing::launch(look_alike, c.look_alike);
        ASSERT_TRUE(testing::eventually([&] { return !testing::read_text(starts).empty(); }))
            << c.what;
        EXPECT_FALSE(testing::is_running(c.executable)) << c.what;

        const fs::path installed = testing::make_fake_bundle(
            root() / "installe", "Outil.app", testing::recording_app(id, c.executable, starts));
        testing::launch(installed, c.executable);
        EXPECT_TRUE(testing::eventually([&] { return testing::is_running(c.executable); }))
            << c.what;
        const fs::path update = testing::make_fake_bundle(
            root() / "source", "Outil.app", testing::recording_app(id, c.executable, starts));
        const Result<fs::path> updated =
            install_bundle(update, "Outil", id, c.executable, installed, app.install_dir);
        EXPECT_TRUE(updated.ok()) << c.what << ": " << (updated ? "" : updated.error());
        // Started three times: the look-alike, the installed copy, and the update reopened.
        EXPECT_TRUE(testing::eventually([&] {
            const std::string lines = testing::read_text(starts);
            return std::count(lines.begin(), lines.end(), '\n') == 3;
        })) << c.what;
        EXPECT_TRUE(testing::started_from(starts, installed, c.executable)) << c.what;
        testing::kill_all(c.executable);
        testing::kill_all(c.look_alike);
        fs::remove_all(root() / "autre");
        fs::remove_all(root() / "installe");
        fs::remove_all(root() / "source");
    }
}

// A folder made read-only as a whole, as a locked volume would be: a small file system of the
// test's own, filled first and then remounted read-only. Permissions alone would not do: the
// tests may run as the superuser, who writes through them.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("morvane-test", folder.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    bool lock() {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(FaultTest, ReadOnlyInstallFolderOrTrashChangesNothing) {
    const fs::path source =
        testing::make_fake_bundle(root() / "source", "Outil.app", {.short_version = "2.0"});
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.app_path = source;

    {
        // The installed copy sits in a folder that became read-only.
        const fs::path locked = root() / "verrouille";
        ReadOnlyFolder folder(locked);
        if (!folder.mounted()) {
            GTEST_SKIP() << "this machine lets no test mount a file system";
        }
        old_copy = testing::make_fake_bundle(locked, "Outil.app");
        ASSERT_TRUE(folder.lock());
        const testing::DiskRecord before =
            testing::record_disk({locked, trash_dir(RunScope::user()), root() / "canary"});
        // Nothing can be written there, the app's lock first of all.
        const TaskMessage outcome = install(entry);
        EXPECT_EQ(outcome.text.rfind("Outil : verrou impossible dans " + locked.native(), 0), 0u)
            << outcome.text;
        EXPECT_NE(outcome.text.find("volume en lecture seule"), std::string::npos) << outcome.text;
        EXPECT_EQ(
            testing::disk_changes(before, testing::record_disk({locked, trash_dir(RunScope::user()),
                                                                root() / "canary"})),
            "");
    }
    {
        // The Trash became read-only: the old copy cannot go, so the new one is not put in place.
        old_copy = app.install_dir / "Outil.app";
        ReadOnlyFolder trash(trash_dir(RunScope::user()));
        ASSERT_TRUE(trash.mounted() && trash.lock());
        const testing::DiskRecord before = disk();
        const TaskMessage outcome = install(entry);
        EXPECT_EQ(outcome.text.rfind("l'ancienne version ne part pas à la Corbeille : ", 0), 0u)
            << outcome.text;
        EXPECT_EQ(testing::disk_changes(before, disk()), "") << "staging removed, old copy kept";
    }
}

// The install of a child process that the test below kills at one of its steps. Started by that
// test only, with its settings in the environment.
TEST(FaultChild, DISABLED_InstallUntilKilled) {
    set_system_root(std::getenv("MORVANE_TEST_SYSTEM"));
    set_server_settings({std::getenv("MORVANE_TEST_SERVER"), ""});
    const std::string fake = std::getenv("MORVANE_TEST_FAKE");
    set_tool_override(fake.substr(0, fake.find('=')), fake.substr(fake.find('=') + 1));
    AppEntry entry;
    entry.name = "Outil";
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.0";
    entry.online =
        OnlineFiles{*parse_file_manifest(json::parse(std::getenv("MORVANE_TEST_MANIFEST")))};
    install_task({entry,
                  default_install_dir(),
                  fs::path(std::getenv("MORVANE_TEST_INSTALLED")),
                  Shared<TaskMap>(),
                  {}});
}

pid_t spawn_self(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    const std::string self = fs::read_symlink("/proc/self/exe").native();
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ);
    return pid;
}

TEST_F(FaultTest, AnInstallKilledAtAnyStepIsRecoveredByTheNextOne) {
    const std::string whole = archive_of({.short_version = "2.0"});
    const json manifest = serve("outil.zip", whole);
    const fs::path marker = root() / "bloque";
    const std::string hold = "echo $$ > '" + marker.native() + "'; exec sleep 60";
    struct Case {
        const char* step;
        std::string program;
        std::string script;
        const char* version_at_destination;
        bool trash_on_another_volume = false; // so that the Finder, a tool, is asked
    };
    const std::string real_ditto = resolve_tool_program("/usr/bin/ditto");
    const std::string real_osascript = resolve_tool_program("/usr/bin/osascript");
    const Case cases[] = {
        {"download", "/usr/bin/curl",
         "while [ \"$1\" != -o ]; do shift; done; head -c 100 /dev/zero > \"$2\"; " + hold, "1.0"},
        {"unpacking", "/usr/bin/ditto",
         "if [ \"$1\" = -x ]; then '" + real_ditto + "' \"$@\"; " + hold + "; fi; exec '" +
             real_ditto + "' \"$@\"",
         "1.0"},
        {"unpacking, half-way", "/usr/bin/ditto",
         "if [ \"$1\" = -x ]; then mkdir -p \"$4/Outil.app/Contents\"; echo moitié > "
         "\"$4/Outil.app/Contents/partiel\"; " +
             hold + "; fi; exec '" + real_ditto + "' \"$@\"",
         "1.0"},
        {"registration",
         std::string("/System/Library/Frameworks/CoreServices.framework/Frameworks/"
                     "LaunchServices.framework/Support/lsregister"),
         hold, "2.0"},
        // The new copy has taken the old one's place; the old one waits to go to the Trash.
        {"between the exchange and the Trash", "/usr/bin/osascript",
         "case \"$2\" in *Finder*) " + hold + ";; esac; exec '" + real_osascript + "' \"$@\"",
         "2.0", true},
    };
    char other_volume[] = "/dev/shm/morvane-test-XXXXXX";
    for (const Case& c : cases) {
        if (c.trash_on_another_volume) {
            if (!fs::is_directory("/dev/shm") || !::mkdtemp(other_volume)) {
                ADD_FAILURE() << "no second file system for the Trash";
                continue;
            }
            fs::remove_all(trash_dir(RunScope::user()));
            fs::create_directory_symlink(other_volume, trash_dir(RunScope::user()));
        }
        fs::remove(marker);
        testing::write_script(root() / "outil-bloquant", c.script);
        ::setenv("MORVANE_TEST_SYSTEM", system().c_str(), 1);
        ::setenv("MORVANE_TEST_SERVER", (server.base_url() + "/dist").c_str(), 1);
        ::setenv("MORVANE_TEST_FAKE",
                 (c.program + "=" + (root() / "outil-bloquant").native()).c_str(), 1);
        ::setenv("MORVANE_TEST_MANIFEST", manifest.dump().c_str(), 1);
        ::setenv("MORVANE_TEST_INSTALLED", old_copy.c_str(), 1);
        const pid_t child =
            spawn_self({"--gtest_also_run_disabled_tests", "--gtest_filter=FaultChild.*"});
        ASSERT_TRUE(testing::eventually([&] { return !testing::read_text(marker).empty(); }))
            << c.step;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::kill(std::stoi(testing::read_text(marker)), SIGKILL);

        // Killed: the destination holds a whole bundle, the old one or (after the rename) the new.
        const auto at_destination = read_bundle_info(old_copy);
        ASSERT_TRUE(at_destination.has_value()) << c.step;
        EXPECT_EQ(at_destination->version, c.version_at_destination) << c.step;
        EXPECT_TRUE(fs::exists(old_copy / "Contents/MacOS/Outil")) << c.step;
        EXPECT_FALSE(fs::exists(old_copy / "Contents/partiel")) << c.step;

        // The next install of the app is not blocked by anything the killed one left.
        const TaskMessage outcome = install(online_entry(manifest));
        EXPECT_EQ(outcome.kind, TaskMessage::Kind::Done) << c.step << ": " << outcome.text;
        EXPECT_EQ(read_bundle_info(old_copy)->version, "2.0") << c.step;
        EXPECT_TRUE(staging_leftovers(app.install_dir).empty()) << c.step;
        EXPECT_TRUE(
            testing::tree_of(online_cache_dir(RunScope::user()) / "telechargements").empty())
            << c.step;
        if (c.trash_on_another_volume) {
            // The old copy the killed install had swapped out reaches the Trash all the same.
            bool old_copy_in_trash = false;
            for (const auto& item : fs::directory_iterator(trash_dir(RunScope::user()))) {
                const auto trashed = read_bundle_info(item.path());
                old_copy_in_trash = old_copy_in_trash || (trashed && trashed->version == "1.0");
            }
            EXPECT_TRUE(old_copy_in_trash) << c.step;
        }

        // Back to the old version for the next step.
        fs::remove_all(old_copy);
        testing::make_fake_bundle(app.install_dir, "Outil.app");
        if (c.trash_on_another_volume) {
            fs::remove_all(other_volume);
            fs::remove(trash_dir(RunScope::user()));
            fs::create_directories(trash_dir(RunScope::user()));
        }
    }
}

// A source folder that links to another user's bundle (or a real bundle swapped for such a link
// between the list and the copy): what is installed is a real folder of this user's, never a
// link that the other user could change afterwards.
TEST_F(FaultTest, ALinkedSourceBundleIsInstalledAsARealCopy) {
    const fs::path theirs =
        testing::make_fake_bundle(root() / "autrui", "Outil.app", {.short_version = "2.0"});
    if (testing::can_act_as_other_user()) {
        testing::give_to_other_user(root() / "autrui");
    }
    const fs::path source = root() / "source";
    fs::create_directories(source);
    fs::create_directory_symlink(theirs, source / "Outil.app");
    const TaskMessage outcome = install(folder_entry(source / "Outil.app"));
    ASSERT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
    struct stat installed {};
    ASSERT_EQ(::lstat(old_copy.c_str(), &installed), 0);
    EXPECT_TRUE(S_ISDIR(installed.st_mode)) << "a link was installed";
    EXPECT_EQ(installed.st_uid, ::geteuid());
    EXPECT_EQ(read_bundle_info(old_copy)->version, "2.0");
    testing::write_text(theirs / "Contents/MacOS/Outil", "#!/bin/sh\necho changé\n");
    EXPECT_NE(testing::read_text(old_copy / "Contents/MacOS/Outil"), "#!/bin/sh\necho changé\n");

    // Swapped between the list and the copy: the copy is a link, refused before it is put in
    // place.
    fs::remove_all(old_copy);
    testing::make_fake_bundle(app.install_dir, "Outil.app");
    const fs::path real =
        testing::make_fake_bundle(root() / "source2", "Outil.app", {.short_version = "2.0"});
    const std::string real_ditto = resolve_tool_program("/usr/bin/ditto");
    testing::write_script(root() / "ditto", "if [ \"$1\" = '" + real.native() +
                                                "' ]; then mv \"$1\" \"$1.vrai\"; " + "ln -s '" +
                                                theirs.native() + "' \"$1\"; fi; exec '" +
                                                real_ditto + "' \"$@\"");
    set_tool_override("/usr/bin/ditto", root() / "ditto");
    const testing::DiskRecord before = disk();
    const TaskMessage swapped = install(folder_entry(real));
    EXPECT_EQ(swapped.text.rfind("copie refusée : ", 0), 0u) << swapped.text;
    EXPECT_EQ(testing::disk_changes(before, disk()), "");
}

// A source on a share or an exFAT key shows every file as writable by everyone, and may carry
// set-ID bits: the installed copy is this user's alone to change, by either road.
TEST_F(FaultTest, InstalledCopiesAreWritableOnlyByTheirUser) {
    const fs::path source =
        testing::make_fake_bundle(root() / "source", "Outil.app", {.short_version = "2.0"});
    testing::write_text(source / "Contents/Resources/donnees", "x");
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(source, fs::perms::all, fs::perm_options::add);
    ::chmod((source / "Contents/MacOS/Outil").c_str(), 06777);
    ::chmod((source / "Contents/Resources/donnees").c_str(), 02666);
    const std::string archive = testing::zip_bytes(testing::zip_items_of(source));

    auto loose_items = [&] {
        std::vector<std::string> loose;
        for (const auto& item : fs::recursive_directory_iterator(old_copy)) {
            struct stat info {};
            ::lstat(item.path().c_str(), &info);
            if (!S_ISLNK(info.st_mode) &&
                (info.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) != 0) {
                loose.push_back(item.path().lexically_relative(old_copy).native());
            }
        }
        struct stat top {};
        ::lstat(old_copy.c_str(), &top);
        if ((top.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            loose.push_back(".");
        }
        return loose;
    };
    const TaskMessage from_folder = install(folder_entry(source));
    ASSERT_EQ(from_folder.kind, TaskMessage::Kind::Done) << from_folder.text;
    EXPECT_EQ(loose_items(), std::vector<std::string>{}) << "folder source";

    fs::remove_all(old_copy);
    testing::make_fake_bundle(app.install_dir, "Outil.app");
    const TaskMessage from_server = install(online_entry(serve("outil.zip", archive)));
    ASSERT_EQ(from_server.kind, TaskMessage::Kind::Done) << from_server.text;
    EXPECT_EQ(loose_items(), std::vector<std::string>{}) << "server";
}

// Another user runs a program of the app's name: it is not this user's app, so the install
// neither waits for it to quit nor reopens anything.
TEST_F(FaultTest, AnotherUsersProgramOfTheSameNameIsNotTheApp) {
    if (!testing::can_act_as_other_user()) {
        GTEST_SKIP() << "acting as another user needs the superuser";
    }
    const std::string executable = testing::unique_name("Au");
    // An identifier of this test's own: the quit reaches every app of an identifier, and tests
    // run side by side.
    const std::string id = "com.quelbrin." + executable;
    const fs::path starts = root() / "starts";
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path program = root() / "autrui" / executable;
    testing::write_script(program, "while :; do sleep 0.1; done");
    fs::permissions(root() / "autrui",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const int other = testing::launch_as_other_user(program);
    ASSERT_TRUE(testing::eventually([&] {
        const Result<ToolOutput> all = run_tool({"/usr/bin/pgrep", {"-x", "--", executable}});
        return all && all->exit_ok;
    }));
    const fs::path update = testing::make_fake_bundle(
        root() / "source", "Outil.app", testing::recording_app(id, executable, starts));
    const auto started = std::chrono::steady_clock::now();
    const Result<fs::path> installed =
        install_bundle(update, "Outil", id, executable, old_copy, app.install_dir);
    const auto took = std::chrono::steady_clock::now() - started;
    const bool still_running = ::kill(other, 0) == 0;
    testing::kill_all(executable);
    ::waitpid(other, nullptr, 0);
    EXPECT_TRUE(installed.ok()) << (installed ? "" : installed.error());
    EXPECT_LT(took, std::chrono::seconds(5)) << "waited for another user's program to quit";
    EXPECT_TRUE(still_running);
    EXPECT_FALSE(fs::exists(starts)) << "reopened an app that was not open";
}

// Past its expiry the server's catalogue may be an old one replayed: nothing is installed from
// it and no update is offered, however new its versions look.
TEST_F(FaultTest, NothingComesFromAnExpiredCatalogue) {
    const std::string whole = archive_of({.short_version = "2.0"});
    AppEntry entry = online_entry(serve("outil.zip", whole));
    entry.online->catalogue_expiration = std::time(nullptr) - 60;
    const testing::DiskRecord before = disk();
    EXPECT_EQ(install(entry),
              TaskMessage::failed("Catalogue en ligne périmé : installation impossible tant que "
                                  "le serveur ne l'a pas renouvelé."));
    EXPECT_EQ(testing::disk_changes(before, disk()), "");
    EXPECT_TRUE(server.requested_paths().empty()) << "nothing was downloaded";

    // A signed catalogue past its expiry offers the installed app's update: it is listed, and
    // offers nothing.
    const testing::SigningKey key;
    set_server_settings({server.base_url() + "/dist", key.public_key_text()});
    const std::string text = json{{"publication", 100},
                                  {"expiration", std::time(nullptr) - 60},
                                  {"apps", json::array({{{"bundle", "com.quelbrin.outil"},
                                                         {"nom", "Outil"},
                                                         {"version", "2.0"},
                                                         {"mac", serve("outil.zip", whole)}}})}}
                                 .dump();
    responses["/dist/catalogue.json"] = testing::http_response(text);
    responses["/dist/catalogue.json.sig"] = testing::http_response(key.sign(text));
    app.online = true;
    fetch_online_catalogue(app.online_catalogue, {});
    refresh_entries(app);
    ASSERT_EQ(app.apps.size(), 1u);
    EXPECT_EQ(app.apps[0].version, "2.0");
    EXPECT_EQ(count_updatable(app.apps, app.installed), 0u);
}

// A slow or stalled server: the catalogue's fetch ends at its time bound with a text that says
// so, a fetch stuck past it gives way to a new one, and one stalled icon holds up no other.
TEST_F(FaultTest, ASlowServerHoldsNothingForLong) {
    const std::string trickle = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    server.stream("/dist/catalogue.json", trickle, "{", std::chrono::milliseconds(200), 40);
    Shared<OnlineCatalogue> state;
    const auto started = std::chrono::steady_clock::now();
    fetch_online_catalogue(state, {}, 0, std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_EQ(state.with([](const OnlineCatalogue& s) { return s.error; }), too_slow_text);

    // "Actualiser" while a fetch hangs: a new one starts only once the old one is past its
    // bound, and what the old one brings afterwards is dropped.
    const auto now = std::chrono::steady_clock::now();
    state.with([&](OnlineCatalogue& s) {
        s.in_progress = true;
        s.fetch_started = now - catalogue_fetch_time_limit + std::chrono::seconds(5);
        s.fetch_number = 7;
    });
    start_catalogue_fetch(state, true, {}, now);
    EXPECT_EQ(state.with([](const OnlineCatalogue& s) { return s.fetch_number; }), 7u);
    start_catalogue_fetch(state, true, {}, now + std::chrono::seconds(6));
    EXPECT_EQ(state.with([](const OnlineCatalogue& s) { return s.fetch_number; }), 8u);
    ASSERT_TRUE(testing::eventually(
        [&] { return !state.with([](const OnlineCatalogue& s) { return s.in_progress; }); }));
    const std::optional<std::string> after_new =
        state.with([](const OnlineCatalogue& s) { return s.error; });
    fetch_online_catalogue(state, {}, 7, std::chrono::seconds(2));
    EXPECT_EQ(state.with([](const OnlineCatalogue& s) { return s.error; }), after_new);

    // Icons: the first one trickles for seconds, the others come at once.
    server.stream("/dist/lent.png", trickle, "x", std::chrono::milliseconds(500), 12);
    std::vector<AppEntry> entries;
    for (const std::string name : {"lent", "un", "deux", "trois"}) {
        const std::string png = "\x89PNG icone " + name;
        AppEntry entry = online_entry(serve("outil.zip", "zip"));
        entry.bundle_id = "com.quelbrin." + name;
        entry.online->icon = *parse_file_manifest(serve(name + ".png", png));
        entries.push_back(entry);
    }
    Shared<IconMap> icons;
    std::thread extraction([&] { extract_icons(entries, icons, root() / "icones"); });
    const bool others_in_time = testing::eventually(
        [&] { return icons.with([](const IconMap& map) { return map.size() == 3; }); },
        std::chrono::seconds(3));
    extraction.join();
    EXPECT_TRUE(others_in_time) << "the icons waited behind the stalled one";
    EXPECT_FALSE(icons.with([](const IconMap& map) { return map.contains("com.quelbrin.lent"); }));
}

// Another user of a shared install folder plants the staging name first: a folder of theirs, or
// a link to a folder that holds this user's own copy of the app. Neither is followed, moved nor
// removed; the install goes on in a staging folder of its own.
TEST_F(FaultTest, APlantedStagingNameIsLeftAlone) {
    const fs::path planted = app.install_dir / ".Outil.app.morvane";
    const fs::path precious =
        testing::make_fake_bundle(root() / "precieux", "Outil.app", {.short_version = "7.0"});
    fs::create_directory_symlink(root() / "precieux", planted);
    const fs::path theirs = app.install_dir / ".Outil.app.morvane-AbCdEf";
    testing::write_text(theirs / "Outil.app/piege", "à eux");
    if (testing::can_act_as_other_user()) {
        testing::give_to_other_user(theirs);
    } else {
        fs::remove_all(theirs); // only a superuser can make a folder another user's
    }
    const fs::path source =
        testing::make_fake_bundle(root() / "source", "Outil.app", {.short_version = "2.0"});
    const testing::DiskRecord kept = testing::record_disk({root() / "precieux"});
    const TaskMessage outcome = install(folder_entry(source));
    EXPECT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
    EXPECT_EQ(read_bundle_info(old_copy)->version, "2.0");
    EXPECT_EQ(testing::disk_changes(kept, testing::record_disk({root() / "precieux"})), "")
        << "the link was followed";
    EXPECT_TRUE(fs::is_symlink(planted));
    if (testing::can_act_as_other_user()) {
        EXPECT_EQ(testing::read_text(theirs / "Outil.app/piege"), "à eux");
    }
    EXPECT_NE(testing::read_text(log_file_path(RunScope::user()))
                  .find("copie de travail laissée telle quelle"),
              std::string::npos);
}

// After "Actualiser", a catalogue that changed an app's version but not the number of apps is
// listed at once, not at the next periodic refresh.
TEST_F(FaultTest, AFetchThatChangedTheCatalogueIsListedAtOnce) {
    const testing::SigningKey key;
    set_server_settings({server.base_url() + "/dist", key.public_key_text()});
    auto publish = [&](const std::string& version) {
        const std::string text =
            json{{"apps", json::array({{{"bundle", "com.quelbrin.outil"},
                                        {"nom", "Outil"},
                                        {"version", version},
                                        {"mac", serve("outil-" + version + ".zip", version)}}})}}
                .dump();
        responses["/dist/catalogue.json"] = testing::http_response(text);
        responses["/dist/catalogue.json.sig"] = testing::http_response(key.sign(text));
    };
    app.online = true;
    publish("2.0");
    fetch_online_catalogue(app.online_catalogue, {});
    const Clock::time_point now = Clock::now();
    refresh_entries(app, now);
    ASSERT_EQ(app.apps.at(0).version, "2.0");

    publish("3.0");
    fetch_online_catalogue(app.online_catalogue, {});
    ui::HeadlessWindow window;
    window.frame(app, {now}); // no periodic refresh is due
    EXPECT_EQ(app.apps.at(0).version, "3.0");
}

} // namespace
} // namespace morvane
