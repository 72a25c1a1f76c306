/*
 * Runs the publisher's program as a separate process and checks its exit status, its messages and
 * the tree it writes. The base fixture makes a key pair first, because publishing needs the key
 * file and verifying needs the public half kept in public_key. A test then builds a folder of fake
 * apps, publishes it into a tree under the test's own root, and either inspects that tree or hands
 * it to the verifier, often after changing it. The round-trip fixture serves the tree over HTTPS
 * and lets the launcher's own code fetch the catalogue and install from it, so both sides of the
 * format are tested against each other.
 */
#include "app/paths.h"
#include "app/tasks.h"
#include "app/window/app_state.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "catalogue/installed.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/server.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/signing.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <sys/stat.h>

namespace morvane {
namespace {

using nlohmann::json;

// What a run of the publisher's program gave.
struct Outcome {
    // Starts as false, so a run that could not be started reads as a failed one.
    bool ok = false;
    std::string out;
    std::string err;
};

// Two kinds of failure are kept apart here. A program that cannot be run at all fails the test at
// once, while one that runs and exits with an error is an ordinary result, reported through ok for
// the caller to judge.
Outcome publier(const std::vector<std::string>& args) {
    const Result<ToolOutput> output = run_tool({MORVANE_PUBLIER_PROGRAM, args});
    EXPECT_TRUE(output.ok()) << (output ? "" : output.error());
    if (!output) {
        return {};
    }
    return {output->exit_ok, output->stdout_bytes, output->stderr_bytes};
}

std::string describe(const Outcome& run) {
    return "stdout:\n" + run.out + "stderr:\n" + run.err;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A small suite: an app with an icon, a symbolic link and an executable; an app the launcher
// knows, whose name is not ASCII; an app described by the folder's own catalogue.json.
class PublierTest : public testing::IsolatedTest {
  protected:
    // GoogleTest builds a new fixture for each test, so each test has its own key. EXPECT is used
    // because the ASSERT macros return from the function, which a constructor does not allow.
    PublierTest() {
        const Outcome made = publier({"cle", "--sortie", key_file().native()});
        EXPECT_TRUE(made.ok) << describe(made);
        // Standard output is kept whole, newline included, and is later passed in that form as the
        // value of --cle-publique.
        public_key = made.out;
    }

    // The space in the folder's name makes these runs cover paths with spaces in the arguments.
    fs::path source() const { return root() / "Morvane Tools"; }
    fs::path key_file() const { return root() / "cle.pem"; }

    // No identifier is given, so the bundle takes make_fake_bundle's default, which the tests
    // expect to be com.quelbrin.outil. Remove Outil.app before calling this a second time:
    // creating the link throws when it already exists.
    void make_outil(const std::string& version = "1.0") {
        const fs::path bundle = testing::make_fake_bundle(
            source(), "Outil.app", {.short_version = version, .icon_file = "AppIcon"});
        // The target is relative to the link's own folder, so the link still resolves once the app
        // is installed elsewhere. The round-trip test reads the same text back from the installed
        // copy.
        fs::create_symlink("AppIcon.icns", bundle / "Contents/Resources/Lien");
    }

    void make_suite() {
        make_outil();
        // This bundle is given no icon, and the round-trip test relies on that to see an entry
        // without one. The executable has an ASCII name, so only the bundle's own name carries the
        // accent.
        testing::make_fake_bundle(source(), "Débit Disque.app",
                                  {.bundle_id = "com.quelbrin.debitdisque",
                                   .short_version = "2.1",
                                   .executable = "Debit"});
        testing::make_fake_bundle(source(), "Gabarit.app",
                                  {.bundle_id = "com.exemple.gabarit",
                                   .short_version = "0.9",
                                   .executable = "Gabarit",
                                   .format = testing::PlistFormat::Binary});
        // These are raw strings, so \r\n reaches the file as JSON escapes and becomes a carriage
        // return and a line feed only when the JSON is parsed. The round-trip test expects the
        // launcher to end up with the line feed alone.
        testing::write_text(source() / "catalogue.json",
                            R"({"apps": [{"bundle": "com.exemple.gabarit", "rubrique": "Montage",)"
                            R"( "description": "Gabarits de projet.",)"
                            R"( "nouveautes": "Gabarits 4K.\r\nCorrections."}]})");
    }

    // Without part_size the option is left out entirely, so the program's own default applies. The
    // run's outcome is returned unchecked, since several tests expect a refusal.
    Outcome publish(const fs::path& output, std::optional<std::uint64_t> part_size = {}) {
        // key_file() can stand in this list without native() because a path converts implicitly to
        // its native string type, which is std::string on POSIX.
        std::vector<std::string> args{"publier",  "--source", source().native(), "--cle",
                                      key_file(), "--sortie", output.native()};
        if (part_size) {
            args.insert(args.end(), {"--taille-partie", std::to_string(*part_size)});
        }
        return publier(args);
    }

    // The key is passed as text and not read from the fixture, so a test can verify a tree against
    // a key other than the one that signed it.
    Outcome verify_folder(const fs::path& tree, const std::string& key) {
        return publier({"verifier", "--dossier", tree.native(), "--cle-publique", key});
    }

    std::string public_key;
};

json read_json(const fs::path& file) {
    return json::parse(testing::read_text(file));
}

// Everything a republish could change about a file.
struct FileState {
    std::string bytes;
    // Shows a file replaced by a new one with the same bytes, while the modification time shows
    // one rewritten in place. Comparing bytes alone would miss both.
    ino_t inode = 0;
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> files_of(const fs::path& tree) {
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        // lstat describes a symbolic link itself and not its target, so links fail the S_ISREG
        // test below and stay out of the map.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        if (S_ISREG(info.st_mode)) {
            // Keys are relative to the tree, such as apps/com.quelbrin.outil/1.0/icone.png, so two
            // snapshots can be compared directly and callers can test path prefixes.
            files[fs::relative(entry.path(), tree).native()] = {
                testing::read_text(entry.path()), info.st_ino, fs::last_write_time(entry.path())};
        }
    }
    return files;
}

// Puts every file of the tree back in time, so that any rewrite shows in its modification time
// however fast it follows.
void age_files(const fs::path& tree) {
    // The first element is the access time and the second the modification time. One billion
    // seconds after the epoch falls in September 2001, well clear of the time of any test run.
    const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file()) {
            ::utimensat(AT_FDCWD, entry.path().c_str(), long_ago, 0);
        }
    }
}

TEST_F(PublierTest, KeyFileIsOwnerOnlyAndNeverShown) {
    // 64 hexadecimal digits for 32 bytes, plus the newline. The next check finds the first
    // character that is not a lowercase digit at index 64, which is that newline.
    ASSERT_EQ(public_key.size(), 65u);
    EXPECT_EQ(public_key.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(public_key.back(), '\n');
    struct stat info {};
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    // The mask also takes in the set-user, set-group and sticky bits, so 0600 has to be the whole
    // mode.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The printed key is the public half of the file's key.
    const std::string pem = testing::read_text(key_file());
    // The memory BIO reads straight from pem without copying it, so pem must outlive it. Being
    // declared first, pem is destroyed last.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    ASSERT_TRUE(key);
    unsigned char raw[32];
    // Goes in as the room in raw and comes back as the number of bytes written, which is why it is
    // set again before the private key is read into the same buffer.
    std::size_t size = sizeof raw;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), raw, &size), 1);
    EXPECT_EQ(public_key, testing::to_hex(raw, size) + "\n");
    size = sizeof raw;
    ASSERT_EQ(EVP_PKEY_get_raw_private_key(key.get(), raw, &size), 1);
    const std::string secret_hex = testing::to_hex(raw, size);
    // Takes 40 characters after the first line, because the PEM header is the same text in every
    // such file and would say nothing about this key.
    const std::string pem_body = pem.substr(pem.find('\n') + 1, 40);

    make_suite();
    const Outcome again = publier({"cle", "--sortie", key_file().native()});
    const Outcome published = publish(root() / "serveur");
    EXPECT_TRUE(published.ok) << describe(published);
    // The secret is looked for in both its hexadecimal and its PEM form, on both output streams,
    // after a refused command and after a successful one.
    for (const Outcome& run : {again, published}) {
        for (const std::string& secret : {secret_hex, pem_body}) {
            EXPECT_FALSE(contains(run.out + run.err, secret));
        }
    }
    EXPECT_FALSE(again.ok) << "an existing key is never replaced";
    EXPECT_TRUE(contains(again.err, "existe déjà")) << again.err;
    EXPECT_EQ(testing::read_text(key_file()), pem);

    // Makes the key readable by group and others. The refusal has to come before the output folder
    // is created, so a new folder name is used: the earlier publication already made serveur.
    fs::permissions(key_file(), fs::perms(0644));
    const Outcome exposed = publish(root() / "autre");
    EXPECT_FALSE(exposed.ok);
    EXPECT_TRUE(contains(exposed.err, "lisible par d'autres que son propriétaire")) << exposed.err;
    EXPECT_FALSE(fs::exists(root() / "autre")) << "nothing is published with an exposed key";
}

// Adds the launcher's side to the publisher's fixture. A test publishes under server.www(), calls
// fetch() to read the catalogue as the launcher does, then passes the entries to install_all().
class PublierRoundTripTest : public PublierTest {
  protected:
    // The base constructor has already run here, so root() and public_key are ready.
    PublierRoundTripTest() : server(root() / "https") {
        fs::create_directories(trash_dir(RunScope::user()));
        app.install_dir = default_install_dir();
        app.online = true;
    }
    // The settings made by fetch() are held outside the fixture, so they are emptied here to keep
    // them from reaching the next test.
    ~PublierRoundTripTest() override { set_server_settings({}); }

    std::vector<AppEntry> fetch() {
        set_server_settings({server.base_url() + "/dist", public_key});
        fetch_online_catalogue(catalogue, {});
        // The lambda returns by value, so state is a copy taken inside with() and can be read
        // afterwards without holding the shared object.
        const OnlineCatalogue state = catalogue.with([](const OnlineCatalogue& s) { return s; });
        EXPECT_FALSE(state.error.has_value()) << state.error.value_or("");
        return state.entries;
    }

    // Starts every install at once and waits until none runs; the outcome of each.
    std::map<std::string, TaskMessage> install_all(const std::vector<AppEntry>& entries) {
        // Scanned again on each call, so a second round of installs starts from what the first one
        // left on disk.
        app.installed = scan_installed_apps(app.install_dir, RunScope::user());
        for (const AppEntry& entry : entries) {
            start_install(app, entry);
        }
        // A wait that runs out fails the test but does not stop here: the outcomes are still
        // collected, which shows which app was held up.
        EXPECT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
        std::map<std::string, TaskMessage> outcomes;
        for (const AppEntry& entry : entries) {
            // An entry for which no task exists is recorded as failed, so callers that expect Done
            // notice an install that did not start.
            outcomes.emplace(
                entry.bundle_id,
                task_of(app.tasks, entry.bundle_id).value_or(TaskMessage::failed("no task")));
        }
        return outcomes;
    }

    // Members are destroyed in reverse order, so the server outlives both the app and the
    // catalogue that draw on it.
    testing::HttpsServer server;
    Shared<OnlineCatalogue> catalogue;
    App app;
};

TEST_F(PublierRoundTripTest, PublishedSuiteVerifiesAndInstallsThroughTheLauncher) {
    make_suite();
    // The tree must lie under the server's document folder: the dist folder here is what fetch()
    // asks for as base_url() + "/dist".
    const fs::path tree = server.www() / "dist";
    // Small parts, so that the launcher assembles at least one archive from parts.
    const Outcome published = publish(tree, 300);
    ASSERT_TRUE(published.ok) << describe(published);
    for (const char* line :
         {"Outil 1.0 : publiée\n", "Débit Disque 2.1 : publiée\n", "Gabarit 0.9 : publiée\n"}) {
        EXPECT_TRUE(contains(published.out, line)) << published.out;
    }

    // The same publication is verified from disk and over HTTPS. The address here ends in a slash
    // while the one in fetch() does not, so both spellings have to work.
    for (const Outcome& verified : {verify_folder(tree, public_key),
                                    publier({"verifier", "--url", server.base_url() + "/dist/",
                                             "--cle-publique", public_key})}) {
        EXPECT_TRUE(verified.ok) << describe(verified);
        EXPECT_TRUE(contains(verified.out, "Publication correcte : 3 apps.")) << verified.out;
    }

    std::vector<AppEntry> entries = fetch();
    ASSERT_EQ(entries.size(), 3u);
    // Indexed by identifier, so the checks below do not depend on the order of the catalogue.
    std::map<std::string, AppEntry> by_id;
    for (const AppEntry& entry : entries) {
        by_id[entry.bundle_id] = entry;
    }
    EXPECT_EQ(by_id["com.exemple.gabarit"].category, "Montage");
    EXPECT_EQ(by_id["com.exemple.gabarit"].description, "Gabarits de projet.");
    EXPECT_EQ(by_id["com.exemple.gabarit"].whats_new, "Gabarits 4K.\nCorrections.");
    EXPECT_EQ(by_id["com.quelbrin.debitdisque"].whats_new, "");
    EXPECT_EQ(by_id["com.quelbrin.debitdisque"].name, "Débit Disque");
    EXPECT_TRUE(by_id["com.quelbrin.outil"].online->icon.has_value());
    EXPECT_FALSE(by_id["com.quelbrin.debitdisque"].online->icon.has_value());
    // Confirms that the part size of 300 bytes really split this archive; otherwise the installs
    // below would not exercise the joining of parts.
    EXPECT_GT(by_id["com.quelbrin.outil"].online->archive.parts.size(), 1u);

    for (const auto& [id, outcome] : install_all(entries)) {
        EXPECT_EQ(outcome.kind, TaskMessage::Kind::Done) << id << ": " << outcome.text;
    }
    const fs::path outil = default_install_dir() / "Outil.app";
    EXPECT_EQ(read_bundle_info(outil)->version, "1.0");
    EXPECT_EQ(fs::read_symlink(outil / "Contents/Resources/Lien"), "AppIcon.icns");
    struct stat info {};
    ASSERT_EQ(::stat((outil / "Contents/MacOS/Outil").c_str(), &info), 0);
    // Beyond the file's content, the permission bits must survive the archive and the install, or
    // the app could not be started.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Débit Disque.app")->bundle_id,
              "com.quelbrin.debitdisque");
    EXPECT_EQ(read_bundle_info(default_install_dir() / "Gabarit.app")->version, "0.9");

    // A new version is published beside the old one and offered as an update.
    testing::write_info_plist(
        source() / "Outil.app",
        testing::info_plist_bytes({.short_version = "1.1", .icon_file = "AppIcon"}));
    // Only Outil's Info.plist was rewritten, with 1.1 in place of 1.0, so Outil is published again
    // while Gabarit is recognised as already there.
    const Outcome republished = publish(tree, 300);
    EXPECT_TRUE(contains(republished.out, "Outil 1.1 : publiée\n")) << describe(republished);
    EXPECT_TRUE(contains(republished.out, "Gabarit 0.9 : déjà publiée\n")) << republished.out;
    entries = fetch();
    const auto updated = std::find_if(entries.begin(), entries.end(), [](const AppEntry& e) {
        return e.bundle_id == "com.quelbrin.outil";
    });
    // Has to be an ASSERT: the lines below dereference the iterator, which must not be the end.
    ASSERT_NE(updated, entries.end());
    EXPECT_EQ(updated->version, "1.1");
    // This install goes over the 1.0 copy left by the first round, so it tests replacing an
    // installed app and not only adding one.
    EXPECT_EQ(install_all({*updated}).at("com.quelbrin.outil").kind, TaskMessage::Kind::Done);
    EXPECT_EQ(read_bundle_info(outil)->version, "1.1");
}

TEST_F(PublierTest, ArchivesLargerThanOnePartAreSplitAtTheByte) {
    make_outil();
    ASSERT_TRUE(publish(root() / "entier").ok);
    const json whole = read_json(root() / "entier/catalogue.json")["apps"][0]["mac"];
    ASSERT_FALSE(whole.contains("parties")) << "the default part size holds a small archive";
    const std::uint64_t size = whole["taille"];
    // The reference for every publication below. The comparisons hold only if the same source
    // folder gives the same archive byte for byte each time, whatever the part size.
    const std::string zip =
        testing::read_text(root() / "entier/apps/com.quelbrin.outil/1.0/Outil.zip");
    ASSERT_EQ(zip.size(), size);

    // Republished into the same tree each time: parts of an earlier size must not linger.
    struct Case {
        std::uint64_t part_size;
        std::vector<std::uint64_t> part_sizes; // empty: published whole
    };
    // Size divided by three, rounded up, so that three parts are enough. For a size of 1000 this
    // gives 334, and the parts are 334, 334 and 332.
    const std::uint64_t third = (size + 2) / 3;
    // The sizes sit on both sides of the limit. One byte under the archive's size gives two parts,
    // the last of a single byte; exactly the size, or one more, leaves it whole. The split cases
    // run first, so the whole ones also have old parts to clear away.
    for (const Case& c :
         {Case{size - 1, {size - 1, 1}}, Case{third, {third, third, size - 2 * third}},
          Case{size, {}}, Case{size + 1, {}}}) {
        SCOPED_TRACE("part size " + std::to_string(c.part_size));
        const Outcome run = publish(root() / "serveur", c.part_size);
        ASSERT_TRUE(run.ok) << describe(run);
        const json mac = read_json(root() / "serveur/catalogue.json")["apps"][0]["mac"];
        EXPECT_EQ(mac["taille"], size);
        EXPECT_EQ(mac["sha256"], testing::sha256_hex(zip));
        const fs::path folder = root() / "serveur/apps/com.quelbrin.outil/1.0";
        std::vector<std::string> expected_files{"arbre.json.zst", "icone.png"};
        if (c.part_sizes.empty()) {
            EXPECT_FALSE(mac.contains("parties"));
            expected_files.insert(expected_files.begin(), "Outil.zip");
            EXPECT_EQ(testing::read_text(folder / "Outil.zip"), zip);
        } else {
            ASSERT_EQ(mac["parties"].size(), c.part_sizes.size());
            std::string joined;
            for (std::size_t k = 0; k < c.part_sizes.size(); ++k) {
                // Part names count from 1 while the catalogue's array counts from 0. The fixed
                // leading zero suits up to nine parts, and the cases here have three at most.
                const std::string name = "Outil.zip.partie0" + std::to_string(k + 1);
                expected_files.push_back(name);
                const std::string part = testing::read_text(folder / name);
                EXPECT_EQ(part.size(), c.part_sizes[k]);
                EXPECT_EQ(mac["parties"][k]["taille"], part.size());
                EXPECT_EQ(mac["parties"][k]["sha256"], testing::sha256_hex(part));
                EXPECT_EQ(mac["parties"][k]["chemin"], "apps/com.quelbrin.outil/1.0/" + name);
                joined += part;
            }
            EXPECT_EQ(joined, zip);
        }
        // Sorted because the comparison is exact, order included. Being exact, it also catches a
        // leftover part or archive from the previous case.
        std::sort(expected_files.begin(), expected_files.end());
        EXPECT_EQ(testing::tree_of(folder), expected_files);
        const Outcome verified = verify_folder(root() / "serveur", public_key);
        EXPECT_TRUE(verified.ok) << describe(verified);
    }
}

TEST_F(PublierTest, UnchangedFolderRepublishedChangesNoFile) {
    make_suite();
    const fs::path tree = root() / "serveur";
    ASSERT_TRUE(publish(tree, 300).ok);
    // Must come between the first publication and the snapshot. Without it, a rewrite within the
    // same clock tick could leave the modification time as it was.
    age_files(tree);
    const auto before = files_of(tree);
    // Guards against an almost empty snapshot, with which the equality below would prove little.
    ASSERT_GT(before.size(), 6u);

    const Outcome again = publish(tree, 300);
    ASSERT_TRUE(again.ok) << describe(again);
    // The whole output is compared, so the order counts too. It follows the identifiers,
    // com.exemple.gabarit before com.quelbrin.debitdisque before com.quelbrin.outil, and not the
    // names or the order in which the bundles were made.
    EXPECT_EQ(again.out, "Gabarit 0.9 : déjà publiée\n"
                         "Débit Disque 2.1 : déjà publiée\n"
                         "Outil 1.0 : déjà publiée\n"
                         "Catalogue inchangé : 3 apps.\n");
    EXPECT_TRUE(files_of(tree) == before) << "same bytes, same files, same times";

    // One app changes: only its files and the catalogue are written.
    testing::write_text(source() / "Outil.app/Contents/MacOS/Outil", "#!/bin/sh\nexit 0\n");
    const Outcome changed = publish(tree, 300);
    EXPECT_TRUE(contains(changed.out, "Outil 1.0 : publiée\n")) << changed.out;
    EXPECT_TRUE(contains(changed.out, "Gabarit 0.9 : déjà publiée\n")) << changed.out;
    const auto after = files_of(tree);
    // The catalogue.json prefix covers catalogue.json.sig as well. The icon is held to the strict
    // comparison although it sits in the changed app's folder, because only the executable was
    // altered.
    for (const auto& [path, state] : after) {
        // The changed content's object joins the store; every other object stays as it was.
        const bool expected_change =
            path.starts_with("catalogue.json") ||
            (path.starts_with("apps/com.quelbrin.outil/") && !path.ends_with("icone.png")) ||
            (path.starts_with("objets/") && !before.count(path));
        if (!expected_change) {
            EXPECT_TRUE(before.count(path) && before.at(path) == state) << path;
        }
    }
    EXPECT_NE(after.at("catalogue.json").bytes, before.at("catalogue.json").bytes);
    EXPECT_TRUE(verify_folder(tree, public_key).ok);

    // Each new catalogue gets a higher publication number and a fresh expiry; an unchanged one
    // is signed again once half of its validity has passed.
    const json first = json::parse(before.at("catalogue.json").bytes);
    json second = read_json(tree / "catalogue.json");
    const std::int64_t now = std::time(nullptr);
    EXPECT_GT(second["publication"].get<std::uint64_t>(),
              first["publication"].get<std::uint64_t>());
    // 30 days is 2,592,000 seconds. The tolerance of ten minutes allows for the time between the
    // publication and the reading of the clock above.
    EXPECT_NEAR(static_cast<double>(second["expiration"].get<std::int64_t>()),
                static_cast<double>(now + 30 * 86400), 600.0);
    // Leaves 14 days of 30, just under the half, so the next publication must sign again although
    // no app has changed. The apps are compared below to show that only the number and the expiry
    // moved.
    second["expiration"] = now + 14 * 86400;
    testing::write_text(tree / "catalogue.json", second.dump(2) + "\n");
    const Outcome renewed = publish(tree, 300);
    EXPECT_TRUE(contains(renewed.out, "Catalogue signé : 3 apps")) << renewed.out;
    const json third = read_json(tree / "catalogue.json");
    EXPECT_GT(third["publication"].get<std::uint64_t>(),
              second["publication"].get<std::uint64_t>());
    EXPECT_EQ(third["apps"], second["apps"]);
    EXPECT_TRUE(verify_folder(tree, public_key).ok);

    // A last number more than a day ahead of the clock (made by a clock set wrong): the next one
    // would be refused by every launcher, so nothing is published.
    json ahead = third;
    // Publication numbers are measured against the clock in seconds, so two days ahead is 172,800
    // above the present time and past the one-day limit.
    ahead["publication"] = std::time(nullptr) + 2 * 86400;
    // The short validity matters: with unchanged apps and plenty of time left, the program would
    // have no reason to sign and so would not need a next number.
    ahead["expiration"] = now + 14 * 86400;
    testing::write_text(tree / "catalogue.json", ahead.dump(2) + "\n");
    // Taken after the edit, so the comparison below shows that the refused run left even this
    // catalogue in place.
    const auto held = files_of(tree);
    const Outcome refused = publish(tree, 300);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(contains(refused.err, "plus d'un jour en avance sur l'horloge")) << refused.err;
    EXPECT_TRUE(files_of(tree) == held);
}

// Each publication keeps the newest earlier versions in the signed catalogue, each served and
// verified as production's is; what no listed version uses leaves the tree; a withdrawn version
// is never published again.
TEST_F(PublierTest, EarlierVersionsAreKeptVerifiedAndPruned) {
    const fs::path tree = root() / "serveur";
    // With --garder 2, publishing 1.3 leaves it in production with 1.2 and 1.1 behind it, and 1.0
    // is the one that falls out.
    for (const char* version : {"1.0", "1.1", "1.2", "1.3"}) {
        make_outil(version);
        // A content of each version's own, which only that version uses.
        testing::write_text(source() / "Outil.app/Contents/Resources/notes.txt",
                            std::string("notes de la ") + version);
        // Called directly because publish() has no way to pass --garder.
        const Outcome published = publier({"publier", "--source", source().native(), "--cle",
                                           key_file(), "--sortie", tree.native(), "--garder", "2"});
        ASSERT_TRUE(published.ok) << describe(published);
        // Clears the way for the next make_outil(), whose link must not exist yet, and leaves the
        // source folder without an app after the last version.
        fs::remove_all(source() / "Outil.app");
    }
    const json element = read_json(tree / "catalogue.json")["apps"][0];
    EXPECT_EQ(element["mac"]["version"], "1.3");
    ASSERT_EQ(element["versions_anterieures"].size(), 2u);
    EXPECT_EQ(element["versions_anterieures"][0]["version"], "1.2");
    EXPECT_EQ(element["versions_anterieures"][1]["version"], "1.1");
    const std::vector<std::string> served = testing::tree_of(tree / "apps/com.quelbrin.outil");
    EXPECT_EQ(std::count_if(served.begin(), served.end(),
                            [](const std::string& path) { return path.starts_with("1.0"); }),
              0)
        << "1.0 pruned, files and folder";
    EXPECT_EQ(std::count(served.begin(), served.end(), "1.1/Outil.zip"), 1);
    // Read with the launcher's own parser, so the earlier versions are shown to be usable there
    // and not merely present in the JSON.
    const Result<std::vector<AppEntry>> read =
        parse_catalogue(testing::read_text(tree / "catalogue.json"));
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    const AppOffers& offers = read->front().online->offers;
    EXPECT_EQ(offers.production, "1.3");
    EXPECT_NE(offers.find("1.1"), nullptr);
    EXPECT_EQ(offers.find("1.0"), nullptr);
    // 1.0's own content went with it; 1.1's is still there.
    const auto has_content = [&](const std::string& text) {
        for (const auto& file : fs::recursive_directory_iterator(tree / "objets")) {
            if (!file.is_regular_file()) {
                continue;
            }
            // Stored objects are compressed, so a text search needs their contents. The limit is 1
            // MiB, and an object that does not decompress within it counts as not containing the
            // text.
            const Result<std::string> content =
                zstd_decompress_small(testing::read_text(file.path()), 1 << 20);
            if (content && contains(*content, text)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(has_content("notes de la 1.0"));
    EXPECT_TRUE(has_content("notes de la 1.1"));
    // Establishes that the tree is correct before it is spoilt, so the failure below can come only
    // from the changed byte.
    ASSERT_TRUE(verify_folder(tree, public_key).ok);

    // An earlier version's archive spoilt: the verifier names it.
    const fs::path archive = tree / "apps/com.quelbrin.outil/1.1/Outil.zip";
    std::string bytes = testing::read_text(archive);
    // Flipping one bit keeps the file's length. The same operation further down flips it back,
    // because the tree must verify again after the withdrawal.
    bytes.back() ^= 1;
    testing::write_text(archive, bytes);
    const Outcome spoilt = verify_folder(tree, public_key);
    EXPECT_FALSE(spoilt.ok);
    EXPECT_TRUE(contains(spoilt.out + spoilt.err, "1.1")) << describe(spoilt);
    bytes.back() ^= 1;
    testing::write_text(archive, bytes);

    // Production's version withdrawn: the newest earlier one takes its place, and the folder
    // holding the withdrawn version cannot publish it again.
    const Outcome withdrawn =
        publier({"retirer", "--dossier", tree.native(), "--cle", key_file(), "outil", "1.3"});
    ASSERT_TRUE(withdrawn.ok) << describe(withdrawn);
    const json after = read_json(tree / "catalogue.json")["apps"][0];
    // Both version fields of the app have to move to 1.2 together, the one under mac and the one
    // on the app itself.
    EXPECT_EQ(after["mac"]["version"], "1.2");
    EXPECT_EQ(after["version"], "1.2");
    EXPECT_EQ(after["retirees"], json::array({"1.3"}));
    const Outcome still = verify_folder(tree, public_key);
    EXPECT_TRUE(still.ok) << describe(still);
    // Rebuilds the withdrawn version in the source folder, which held no app since the loop above.
    make_outil("1.3");
    const Outcome again = publish(tree);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(contains(again.err, "la version 1.3 a été retirée")) << describe(again);
    // The first word of each row is the command and the rest are its operands; the common options
    // are put between them below. 1.1 is still kept as an earlier version, so its refusal concerns
    // the rings and not a missing version.
    for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"retirer", "outil", "0.1"}, "la version 0.1 n'est pas proposée"},
             {{"promouvoir", "outil", "1.1"}, "n'est offerte à aucun anneau"},
             {{"promouvoir", "montage", "1.1"}, "Aucune app « montage »"}}) {
        std::vector<std::string> command{args[0], "--dossier", tree.native(), "--cle",
                                         key_file().native()};
        command.insert(command.end(), args.begin() + 1, args.end());
        const Outcome refused = publier(command);
        EXPECT_FALSE(refused.ok) << args[0];
        EXPECT_TRUE(contains(refused.err, said)) << describe(refused);
    }
}

TEST_F(PublierTest, VerifierNamesTheFirstFault) {
    make_suite();
    const fs::path published = root() / "serveur";
    ASSERT_TRUE(publish(published, 300).ok);
    const std::string outil = "apps/com.quelbrin.outil/1.0/";
    // Several cases below damage part 1 or part 2 by name, so the archive must have been split at
    // least once.
    ASSERT_TRUE(fs::exists(published / outil / "Outil.zip.partie02"));
    ASSERT_TRUE(verify_folder(published, public_key).ok);

    // A publisher of the test's own, to sign catalogues that lie about their files.
    const testing::SigningKey other;
    // The signature covers exactly the text written to the file. Adding even a final newline to
    // one and not the other would make every signed case fail at the signature.
    auto resign = [&](const fs::path& tree, const std::function<void(json&)>& edit) {
        json catalogue = read_json(tree / "catalogue.json");
        edit(catalogue);
        const std::string text = catalogue.dump(2);
        testing::write_text(tree / "catalogue.json", text);
        testing::write_text(tree / "catalogue.json.sig", other.sign(text));
    };
    // The explicit json& return type is needed: without it the lambda would return a copy and the
    // edits would be lost. A missing app throws, so a mistyped identifier cannot pass for a
    // damaged catalogue.
    auto app_of = [](json& catalogue, const std::string& id) -> json& {
        for (json& element : catalogue["apps"]) {
            if (element["bundle"] == id) {
                return element;
            }
        }
        throw std::runtime_error("no app " + id);
    };
    // The length stays the same, so it is the hash check that must notice, not the size check. The
    // file must not be empty.
    auto flip_last_byte = [](const fs::path& file) {
        std::string bytes = testing::read_text(file);
        bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
        testing::write_text(file, bytes);
    };

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        bool resigned; // verified with the test's own key
        // Every one of these has to appear in the error output, so a case checks where the fault
        // was found as well as what it was.
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"a part's byte changed",
         [&](const fs::path& t) { flip_last_byte(t / outil / "Outil.zip.partie02"); },
         false,
         {"Outil 1.0", "partie 2", "Outil.zip.partie02", "empreinte SHA-256 différente"}},
        {"a part cut short",
         [&](const fs::path& t) {
             // Drops the first byte, which takes the part from 300 bytes to 299, the figures
             // quoted in the expected message.
             const std::string part = testing::read_text(t / outil / "Outil.zip.partie01");
             testing::write_text(t / outil / "Outil.zip.partie01", part.substr(1));
         },
         false,
         {"Outil 1.0", "partie 1", "taille de 299 octets au lieu des 300"}},
        {"a part missing",
         [&](const fs::path& t) { fs::remove(t / outil / "Outil.zip.partie02"); },
         false,
         {"Outil 1.0", "partie 2", "absent"}},
        {"the icon changed",
         [&](const fs::path& t) { flip_last_byte(t / outil / "icone.png"); },
         false,
         {"Outil 1.0", "icône", "empreinte SHA-256 différente"}},
        {"a catalogue byte changed",
         [&](const fs::path& t) { flip_last_byte(t / "catalogue.json"); },
         false,
         {"Signature refusée"}},
        {"the signature garbled",
         [&](const fs::path& t) { testing::write_text(t / "catalogue.json.sig", "abc\n"); },
         false,
         {"Signature mal formée"}},
        {"another key's signature", [](const fs::path&) {}, true, {"Signature refusée"}},
        {"parts that are not the archive",
         [&](const fs::path& t) {
             // The parts and their own hashes stay right, so each part passes and only the hash of
             // the joined archive can fail.
             resign(t, [&](json& c) {
                 app_of(c, "com.quelbrin.outil")["mac"]["sha256"] = testing::sha256_hex("autre");
             });
         },
         true,
         {"Outil 1.0", "les parties mises bout à bout", "empreinte SHA-256 différente"}},
        {"another app's archive",
         [&](const fs::path& t) {
             resign(t, [&](json& c) {
                 app_of(c, "com.quelbrin.outil")["mac"] = app_of(c, "com.exemple.gabarit")["mac"];
                 // Gabarit's entry brings its version 0.9 along. Putting 1.0 back leaves the
                 // identifier inside the archive as the difference to be reported.
                 app_of(c, "com.quelbrin.outil")["mac"]["version"] = "1.0";
             });
         },
         true,
         {"Outil 1.0", "l'archive contient com.exemple.gabarit, pas com.quelbrin.outil"}},
        {"a version the app does not have",
         [&](const fs::path& t) {
             resign(t, [&](json& c) { app_of(c, "com.quelbrin.outil")["mac"]["version"] = "9.9"; });
         },
         true,
         {"Outil 9.9", "version 1.0, le catalogue annonce 9.9"}},
        {"no publication number",
         [&](const fs::path& t) { resign(t, [&](json& c) { c.erase("publication"); }); },
         true,
         {"sans « publication »"}},
        {"an expired catalogue",
         [&](const fs::path& t) { resign(t, [&](json& c) { c["expiration"] = 1700000000; }); },
         true,
         {"Catalogue périmé depuis le 2023-11-14 22:13 UTC"}},
        {"objects that do not hold their contents",
         [&](const fs::path& t) {
             for (const auto& item : fs::recursive_directory_iterator(t / "objets")) {
                 if (item.is_regular_file()) {
                     // The replacement is a valid zstd stream, so decompression works and the
                     // fault lies in the content. The catalogue is untouched, which is why the
                     // publisher's key still applies.
                     testing::write_text(item.path(), zstd_compress("autre chose", 3).value());
                 }
             }
         },
         false,
         {"objet de", "Erreur"}},
        {"a file list that does not describe its archive",
         [&](const fs::path& t) {
             // A well-formed list with a single entry, while the archive holds many more. Mode 493
             // is 0755 in octal: 7 × 64 + 5 × 8 + 5.
             const std::string list =
                 zstd_compress(R"({"format": 1, "entrees": [{"chemin": "Outil.app", )"
                               R"("type": "dossier", "mode": 493}]})",
                               3)
                     .value();
             // The list is stored under a new name and described with its true size and hash, so
             // the verifier gets past those checks and has to compare the list with the archive.
             testing::write_text(t / "autre-liste.zst", list);
             resign(t, [&](json& c) {
                 app_of(c, "com.quelbrin.outil")["mac"]["arbre"] = {
                     {"chemin", "autre-liste.zst"},
                     {"taille", list.size()},
                     {"sha256", testing::sha256_hex(list)}};
             });
         },
         true,
         {"Outil 1.0", "la liste de fichiers compte 1 éléments"}},
        {"a publication number far ahead of the clock",
         [&](const fs::path& t) {
             resign(t, [&](json& c) { c["publication"] = std::time(nullptr) + 3 * 86400; });
         },
         true,
         {"plus d'un jour en avance"}},
        {"a catalogue the launchers would find too large",
         [&](const fs::path& t) {
             // The padding alone is 1,048,576 characters, the full limit, so the rest of the
             // catalogue takes the file over it.
             resign(t, [&](json& c) { c["remplissage"] = std::string(1 << 20, ' '); });
         },
         true,
         {"catalogue.json dépasse 1048576 octets"}},
        {"an app the launcher would skip",
         [&](const fs::path& t) {
             resign(t, [&](json& c) { app_of(c, "com.quelbrin.outil")["mac"].erase("sha256"); });
         },
         true,
         {"com.quelbrin.outil", "« mac » manquant ou invalide"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case works on its own copy, cas0, cas1 and so on, so damage does not carry over and
        // the order of the cases is free.
        const fs::path tree = root() / ("cas" + std::to_string(index++));
        fs::copy(published, tree, fs::copy_options::recursive);
        c.damage(tree);
        // In the case of another key's signature nothing is edited: the flag only selects the
        // test's key, which did not sign that tree.
        const Outcome run = verify_folder(tree, c.resigned ? other.public_key_text() : public_key);
        EXPECT_FALSE(run.ok) << c.what;
        EXPECT_TRUE(run.err.starts_with("Erreur : ")) << c.what << ": " << run.err;
        for (const std::string& part : c.named) {
            EXPECT_TRUE(contains(run.err, part)) << c.what << ": " << run.err;
        }
    }
}

TEST_F(PublierTest, CommandLineMistakesAreExplainedInFrench) {
    make_suite();
    const std::string folder = source().native(), key = key_file().native();
    // Only named here, not created. The check after the loop relies on the folder not existing
    // beforehand.
    const std::string out = (root() / "serveur").native();
    fs::create_directories(root() / "vide");
    const std::string empty = (root() / "vide").native();
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Some rows also fix which mistake is reported first. The doubled --source lacks --cle and
    // --sortie too, yet the repeat must be named; the short public key must be refused although
    // the folder beside it does not exist.
    const Case cases[] = {
        {{}, "il manque la commande"},
        {{"publie"}, "commande inconnue « publie »"},
        {{"cle", "--sortie"}, "il manque la valeur de --sortie"},
        {{"cle", "--format", "hex"}, "option inconnue « --format »"},
        {{"publier", "--source", folder, "--sortie", out}, "il manque --cle"},
        {{"publier", "--source", folder, "--cle", key, "--sortie", out, "--taille-partie", "0"},
         "--taille-partie attend un nombre d'octets positif"},
        {{"publier", "--source", folder, "--source", folder}, "--source est donnée deux fois"},
        {{"publier", "--source", empty, "--cle", key, "--sortie", out}, "Aucune app (.app)"},
        {{"verifier", "--dossier", out, "--url", "https://x", "--cle-publique", public_key},
         "soit --dossier, soit --url"},
        {{"verifier", "--dossier", out, "--cle-publique", "1234"}, "ni 64 chiffres hexadécimaux"},
    };
    for (const Case& c : cases) {
        const Outcome run = publier(c.args);
        EXPECT_FALSE(run.ok) << c.named;
        EXPECT_TRUE(contains(run.err, c.named)) << run.err;
    }
    EXPECT_FALSE(fs::exists(out)) << "no failed command wrote anything";

    // Help is given even where the command could not run: the last row names no folder, address or
    // key. The first element spells out its type because the loop's list takes its element type
    // from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"cle", "--help"},
                                                 {"publier", "--help"},
                                                 {"verifier", "--sortie", "x", "--help"}}) {
        const Outcome run = publier(args);
        EXPECT_TRUE(run.ok);
        EXPECT_TRUE(run.out.starts_with("Usage : morvane-publier")) << run.out;
    }
}

TEST_F(PublierTest, SuitesThatCannotBePublishedLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string named;
    };
    // An identifier serves as a folder name in the published tree, as in
    // apps/com.quelbrin.outil/1.0, which is why a shared one and one such as .. are both refused.
    const Case cases[] = {
        {"two apps, one identifier",
         [&] {
             // Neither bundle is given an identifier, so both take the same default one and differ
             // only in file name.
             testing::make_fake_bundle(source(), "Outil.app");
             testing::make_fake_bundle(source(), "Outil copie.app");
         },
         "ont le même identifiant com.quelbrin.outil"},
        {"no version",
         [&] { testing::make_fake_bundle(source(), "Outil.app", {.short_version = {}}); },
         "pas de version"},
        {"an identifier that is no folder name",
         [&] { testing::make_fake_bundle(source(), "Outil.app", {.bundle_id = ".."}); },
         "identifiant (CFBundleIdentifier) « .. » inutilisable"},
        {"an unreadable Info.plist",
         [&] {
             const fs::path bundle = testing::make_fake_bundle(source(), "Outil.app");
             testing::write_info_plist(bundle, "pas un plist");
         },
         "« Outil.app » : Contents/Info.plist illisible"},
        {"a broken catalogue.json",
         [&] {
             testing::make_fake_bundle(source(), "Outil.app");
             testing::write_text(source() / "catalogue.json", "{\"apps\": [");
         },
         "n'est pas un JSON valide"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty folder, so the fault under test is the only one. The key
        // file lies beside this folder and not in it, so it survives. On the first pass there is
        // nothing to remove, which is not an error.
        fs::remove_all(source());
        c.make();
        const Outcome run = publish(root() / "serveur");
        EXPECT_FALSE(run.ok) << c.what;
        EXPECT_TRUE(contains(run.err, c.named)) << c.what << ": " << run.err;
        // One output path serves all the cases, because each must leave it absent for the next.
        EXPECT_FALSE(fs::exists(root() / "serveur")) << c.what;
    }
}

} // namespace
} // namespace morvane
