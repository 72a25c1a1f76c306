// `morvane-publier publier`: the server tree of a suite folder. Its sections, in order:
//   - the source folder: its bundles, its own catalogue.json, what may become a server path;
//   - one app published (AppPublisher): its zip or parts, its icon, its catalogue element;
//   - the catalogue's text, its publication number and expiry, kept while nothing changed;
//   - the whole publication, signed.
#include "publier/publish.h"

#include "base/files.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/app_entry.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/download.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/tools.h"
#include "publier/bundle_zip.h"
#include "publier/keys.h"
#include "publier/prune.h"
#include "publier/publish_tree.h"
#include "publier/published_files.h"
#include "publier/releases.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>
#include <vector>

namespace morvane::publier {
namespace {

// One bundle of the source folder, with the texts that will accompany it in the catalogue.
// read_source fills it once the identifier and version have passed check_publishable, so
// AppPublisher builds server paths from them without testing again.
struct SourceApp {
    fs::path bundle;
    BundleInfo info;
    std::string category;
    std::string description;
    std::string whats_new;
};

std::string shown(const fs::path& path) {
    return "« " + path_text(path) + " »";
}

// The folder's own catalogue.json gives categories and descriptions, as it does when the
// launcher reads the folder directly; the published catalogue carries the same ones.
Result<OverlayMap> read_overlay(const fs::path& folder) {
    OverlayMap overlay;
    const fs::path file = folder / "catalogue.json";
    std::error_code error;
    // A folder without catalogue.json is normal: the empty overlay makes read_source fall back on
    // the built-in descriptions or the default category.
    if (!fs::exists(file, error)) {
        return overlay;
    }
    const Result<std::string> text = read_regular_file(file);
    if (!text) {
        return Fail{shown(file) + " illisible : " + text.error()};
    }
    // With exceptions turned off by the last argument, malformed text comes back as a discarded
    // value, which the next test turns into a message naming the file.
    const nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
    if (!is_valid_utf8(*text) || root.is_discarded()) {
        return Fail{shown(file) + " n'est pas un JSON valide : corrige-le ou retire-le."};
    }
    return read_category_overlay(root);
}

// Every value below becomes part of a server path and of a URL: it must be one plain name.
Status check_publishable(const fs::path& bundle, const BundleInfo& info) {
    const std::string where = shown(bundle.filename()) + " : ";
    if (!is_valid_utf8(bundle.filename().native())) {
        return Fail{where + "nom de dossier qui n'est pas de l'UTF-8."};
    }
    if (!is_valid_utf8(info.bundle_id) || !is_safe_file_name(info.bundle_id)) {
        // The message goes through utf8_lossy because the identifier may have been refused
        // precisely for not being UTF-8.
        return Fail{where + "identifiant (CFBundleIdentifier) « " + utf8_lossy(info.bundle_id) +
                    " » inutilisable comme nom de dossier du serveur."};
    }
    // Tested before is_safe_file_name so that a missing version gets its own explanation instead
    // of being quoted as an unusable empty name.
    if (info.version.empty()) {
        return Fail{where + "pas de version (CFBundleShortVersionString) : le launcher ne saurait "
                            "pas proposer ses mises à jour."};
    }
    if (!is_valid_utf8(info.version) || !is_safe_file_name(info.version)) {
        return Fail{where + "version « " + utf8_lossy(info.version) +
                    " » inutilisable comme nom de dossier du serveur."};
    }
    return success();
}

// Lists the .app entries, reads and checks them, then attaches their texts. One bundle that cannot
// be published fails the whole call, and publish_suite makes this call before it creates anything
// in the output folder.
Result<std::vector<SourceApp>> read_source(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return Fail{"Dossier source " + shown(folder) + " introuvable."};
    }
    const auto overlay = read_overlay(folder);
    if (!overlay) {
        return Fail{overlay.error()};
    }
    std::vector<fs::path> bundles;
    fs::directory_iterator listing(folder, error);
    // The error-code forms do not throw: a failed step ends the loop, and the test after it tells
    // a broken listing from a finished one, so a partial list of apps is not taken for the whole
    // folder.
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        if (file_extension(listing->path()) == "app") {
            bundles.push_back(listing->path());
        }
    }
    if (error) {
        return Fail{"Dossier source " + shown(folder) + " illisible : " + error.message()};
    }
    if (bundles.empty()) {
        return Fail{"Aucune app (.app) dans " + shown(folder) + "."};
    }
    // Directory order is unspecified. Sorting makes the first bundle complained about, and the
    // order of the two names in the duplicate message, the same from one run to the next.
    std::sort(bundles.begin(), bundles.end());

    std::vector<SourceApp> apps;
    std::map<std::string, fs::path> seen;
    for (const fs::path& bundle : bundles) {
        std::optional<BundleInfo> info = read_bundle_info(bundle);
        if (!info) {
            return Fail{shown(bundle.filename()) +
                        " : Contents/Info.plist illisible ou sans CFBundleIdentifier."};
        }
        if (Status usable = check_publishable(bundle, *info); !usable) {
            return Fail{usable.error()};
        }
        // emplace leaves an existing entry alone, so on a duplicate `at` still points to the first
        // bundle and both can be named. Two bundles with one identifier would otherwise share a
        // folder under apps/ and give the catalogue two elements for one app.
        if (const auto [at, added] = seen.emplace(info->bundle_id, bundle); !added) {
            return Fail{shown(at->second.filename()) + " et " + shown(bundle.filename()) +
                        " ont le même identifiant " + info->bundle_id + " : garde-n'en qu'une."};
        }
        // `info` must not be read after this move: the checks and the `seen` entry come before it,
        // and the lookups below go through app.info.
        SourceApp app{bundle, std::move(*info), std::string(default_category), "", ""};
        // An overlay entry replaces the built-in one entirely: if its description is empty, the
        // description stays empty and is not filled from builtin_app_info.
        if (const auto found = overlay->find(app.info.bundle_id); found != overlay->end()) {
            app.category = found->second.category;
            app.description = found->second.description;
            app.whats_new = found->second.whats_new;
        } else if (const auto known = builtin_app_info(app.info.bundle_id)) {
            app.category = known->category;
            app.description = known->description;
        }
        apps.push_back(std::move(app));
    }
    // The catalogue lists apps in this order. Ordering by identifier rather than by folder name
    // means that renaming a bundle's folder does not reorder the list, which catalogue_text
    // compares with the previous one to decide whether anything changed.
    std::sort(apps.begin(), apps.end(), [](const SourceApp& a, const SourceApp& b) {
        return a.info.bundle_id < b.info.bundle_id;
    });
    return apps;
}

// `path` is the server path written into the manifest, `file` the local bytes measured and hashed.
// They are separate because callers pass a temporary file, before replace_if_different moves or
// removes it.
Result<Json> manifest_json(const std::string& path, const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) {
        return Fail{shown(file) + " : " + error.message()};
    }
    const Result<std::string> sha256 = file_sha256(file);
    if (!sha256) {
        return Fail{shown(file) + " : " + sha256.error()};
    }
    return Json{{"chemin", path}, {"taille", size}, {"sha256", *sha256}};
}

// Removes temporaries on every way out.
class Temporaries {
  public:
    Temporaries() = default;
    // A copy would hold the same names, and the first of the two destroyed would delete files the
    // other still needs.
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;
    ~Temporaries() {
        for (const fs::path& path : paths_) {
            remove_quietly(path);
        }
    }
    // The name is recorded before the file exists, so a file half written by a failing step is
    // removed too. The path is returned by value, since a later call may reallocate the vector.
    fs::path beside(const fs::path& destination) {
        return paths_.emplace_back(temporary_beside(destination));
    }

  private:
    std::vector<fs::path> paths_;
};

// What publish hands back for one app. `changed` tells whether a file of the tree was written or
// removed for it, and serves to choose between « publiée » and « déjà publiée » in the report.
struct PublishedApp {
    Json element;
    bool changed = false;
};

// Publishes one version of one app, and one object serves for one publish call: changed_ gathers
// what the steps did and is not reset, so a second app would inherit the first one's answer.
class AppPublisher {
  public:
    AppPublisher(const fs::path& root, std::uint64_t part_size, const Report& report)
        : root_(root), part_size_(part_size), report_(report) {}

    Result<PublishedApp> publish(const SourceApp& app) {
        const BundleInfo& info = app.info;
        const std::string folder = "apps/" + info.bundle_id + "/" + info.version;
        const fs::path local = root_ / folder;
        std::error_code error;
        // The folder must exist first because the temporaries are made inside it, beside their
        // final names. A folder that is already there is not an error, so republishing a version
        // passes here.
        fs::create_directories(local, error);
        if (error) {
            return Fail{shown(local) + " : " + error.message()};
        }
        const std::string archive_name = info.name + ".zip";
        Result<Json> archive = publish_archive(app, folder, archive_name);
        if (!archive) {
            return Fail{archive.error()};
        }
        // Stored in the archive's manifest rather than in the element, so the text follows its
        // version when merge_release moves that offer to a ring or among the earlier versions.
        if (!app.whats_new.empty()) {
            (*archive)["nouveautes"] = app.whats_new; // what this version brings
        }
        // Two layers of result: a failure stops the app, while an empty optional means it is
        // published without the « icone » key.
        Result<std::optional<Json>> icon = publish_icon(app, folder);
        if (!icon) {
            return Fail{icon.error()};
        }
        Json element{{"bundle", info.bundle_id},       {"nom", info.name},
                     {"version", info.version},        {"rubrique", app.category},
                     {"description", app.description}, {"mac", std::move(*archive)}};
        if (*icon) {
            element["icone"] = std::move(**icon);
        }
        return PublishedApp{std::move(element), changed_};
    }

  private:
    // Folds the outcome of a replace_if_different into changed_, which once true stays true, and
    // passes a failure on as a Status.
    Status keep(const Result<bool>& written) {
        if (!written) {
            return Fail{written.error()};
        }
        changed_ = changed_ || *written;
        return success();
    }

    // Builds the whole zip under a temporary name, measures it, derives the file list from it,
    // then keeps it whole or cuts it into parts. The zip must stay at its temporary path until the
    // file list is made, since replace_if_different moves or removes it.
    Result<Json> publish_archive(const SourceApp& app, const std::string& folder,
                                 const std::string& name) {
        Temporaries temporaries;
        const fs::path local = root_ / folder;
        const fs::path zip = temporaries.beside(local / name);
        if (Status written = write_bundle_zip(app.bundle, zip); !written) {
            return Fail{written.error()};
        }
        Result<Json> whole = manifest_json(folder + "/" + name, zip);
        if (!whole) {
            return Fail{whole.error()};
        }
        Json manifest = std::move(*whole);
        // version_of in releases.cpp reads this key from the offer. Without it the version would
        // count as empty, and listed_offers and tidy_earlier pass over such offers.
        manifest["version"] = app.info.version;
        if (app.info.minimum_system) {
            manifest["macos_minimum"] = *app.info.minimum_system; // the oldest macOS it runs on
        }
        // The file list, for launchers that download only what their station lacks.
        bool tree_written = false;
        const Result<FileManifest> tree =
            publish_file_tree(zip, root_, folder, app.info.version, tree_written);
        if (!tree) {
            return Fail{tree.error()};
        }
        changed_ = changed_ || tree_written;
        manifest["arbre"] = {
            {"chemin", tree->path}, {"taille", tree->size}, {"sha256", tree->sha256}};
        const std::uint64_t size = manifest["taille"].get<std::uint64_t>();
        std::set<std::string> kept;
        if (size <= part_size_) {
            if (Status kept_zip = keep(replace_if_different(zip, local / name)); !kept_zip) {
                return Fail{kept_zip.error()};
            }
            kept.insert(name);
        } else {
            Json parts = Json::array();
            // Rounds up. A 20 MiB zip with 8 MiB parts gives (20971520 + 8388607) / 8388608 = 3:
            // two parts of 8 MiB and, through the min below, a last one of 4 MiB at offset 16 MiB.
            // A part size of zero would divide by zero here, hence the refusal at the start of
            // publish_suite.
            const std::uint64_t count = (size + part_size_ - 1) / part_size_;
            for (std::uint64_t k = 1; k <= count; ++k) {
                const std::string part_name = name + "." + part_file_name(k);
                const fs::path part = temporaries.beside(local / part_name);
                const std::uint64_t offset = (k - 1) * part_size_;
                if (Status copied =
                        copy_range(zip, offset, std::min(part_size_, size - offset), part);
                    !copied) {
                    return Fail{copied.error()};
                }
                // Measured before the part is put in place, because that step may move the
                // temporary file away or delete it.
                Result<Json> part_manifest = manifest_json(folder + "/" + part_name, part);
                if (!part_manifest) {
                    return Fail{part_manifest.error()};
                }
                parts.push_back(std::move(*part_manifest));
                if (Status kept_part = keep(replace_if_different(part, local / part_name));
                    !kept_part) {
                    return Fail{kept_part.error()};
                }
                kept.insert(part_name);
            }
            manifest["parties"] = std::move(parts);
        }
        // Comes last, so that a failure in the steps above returns before any leftover archive is
        // removed.
        remove_stale_archives(local, name, kept);
        return manifest;
    }

    // What an earlier run left with another part size: the whole or parts now unused.
    void remove_stale_archives(const fs::path& local, const std::string& name,
                               const std::set<std::string>& kept) {
        const std::string part_prefix = name + ".partie";
        std::error_code error;
        // Names are gathered first and removed after the walk, because the standard leaves open
        // what a directory iterator sees when entries vanish under it. A listing that fails ends
        // the search without failing the publication.
        std::vector<fs::path> stale;
        fs::directory_iterator listing(local, error);
        for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
            const std::string file = listing->path().filename().native();
            // At least one digit must follow the prefix: all_of alone is true for an empty range
            // and would accept a bare « .partie ». The prefix has to stay in step with the names
            // part_file_name gives.
            const bool numbered_part =
                file.starts_with(part_prefix) && file.size() > part_prefix.size() &&
                std::all_of(file.begin() + static_cast<long>(part_prefix.size()), file.end(),
                            [](char c) { return c >= '0' && c <= '9'; });
            // If App.zip went from three parts to two, App.zip.partie03 matches and is absent from
            // `kept`, so it goes. If the archive now fits whole, App.zip is in `kept` and its
            // former parts are removed.
            if ((file == name || numbered_part) && !kept.contains(file)) {
                stale.push_back(listing->path());
            }
        }
        for (const fs::path& path : stale) {
            remove_quietly(path);
            changed_ = true;
        }
    }

    Result<std::optional<Json>> publish_icon(const SourceApp& app, const std::string& folder) {
        const fs::path destination = root_ / folder / "icone.png";
        std::error_code error;
        // An icon left by an earlier run of this version would no longer be named by the new
        // element, so it is removed, which counts as a change.
        if (!app.info.icon_file) {
            if (fs::exists(destination, error)) {
                remove_quietly(destination);
                changed_ = true;
            }
            return std::optional<Json>();
        }
        Temporaries temporaries;
        const fs::path png = temporaries.beside(destination);
        const Result<ToolOutput> converted =
            run_tool(tools::convert_icon_to_png(*app.info.icon_file, png));
        // Three ways to fail: the tool could not be run, it ended with an error, or it claimed
        // success without leaving a file. None of them stops the publication; the publisher gets a
        // line saying why there is no icon.
        if (!converted || !converted->exit_ok || !fs::is_regular_file(png, error)) {
            const std::string why =
                converted ? tool_text(converted->stderr_bytes) : converted.error();
            report_("Attention : icône de " + app.info.name + " illisible" +
                    (why.empty() ? "" : " (" + why + ")") + ", app publiée sans icône.");
            return std::optional<Json>();
        }
        Result<Json> manifest = manifest_json(folder + "/icone.png", png);
        if (!manifest) {
            return Fail{manifest.error()};
        }
        if (Status kept = keep(replace_if_different(png, destination)); !kept) {
            return Fail{kept.error()};
        }
        return std::optional<Json>(std::move(*manifest));
    }

    fs::path root_;
    std::uint64_t part_size_;
    // Held by reference: the caller's Report must outlive the publisher, as it does in
    // publish_suite, where the publisher lasts for one expression.
    const Report& report_;
    bool changed_ = false;
};

// What the tree's current catalogue says, when it can be read.
struct PreviousCatalogue {
    // Whatever value « apps » had, not necessarily an array: previous_element and steer_release
    // test that before walking it.
    Json apps;
    CatalogueDates dates;
};

// A missing, unreadable, oversized or malformed catalogue gives nullopt. publish_suite then goes
// on as for a first publication, while steer_release, which has nothing to edit, refuses.
std::optional<PreviousCatalogue> read_previous_catalogue(const fs::path& file) {
    const Result<std::optional<std::string>> text =
        read_regular_file_at_most(file, catalogue_size_limit);
    if (!text || !*text) {
        return std::nullopt;
    }
    const Json root = Json::parse(**text, nullptr, false);
    // A text that failed to parse gives a discarded value, which is not an object, so this test
    // covers it as well.
    if (!root.is_object() || !root.contains("apps")) {
        return std::nullopt;
    }
    return PreviousCatalogue{root["apps"], read_catalogue_dates(**text)};
}

// A number above the last one would be further ahead of the clock than launchers accept (the
// last one was made by a clock set wrong, or by hand): nothing is published rather than a
// catalogue every launcher refuses.
Status check_next_number(const std::optional<PreviousCatalogue>& previous) {
    // std::time returns -1 on failure; without the floor at 0, the conversion to unsigned would
    // give a huge clock and the sum below could wrap.
    const auto clock = static_cast<std::uint64_t>(std::max<std::int64_t>(std::time(nullptr), 0));
    // Equality is refused too because the next number may have to be the last one plus one: with
    // the last at clock + limit - 1 the next just reaches the limit, with the last at clock +
    // limit it would pass it.
    if (previous && previous->dates.publication &&
        *previous->dates.publication >=
            clock + static_cast<std::uint64_t>(publication_lead_limit)) {
        return Fail{"Le dernier catalogue publié porte le numéro " +
                    std::to_string(*previous->dates.publication) +
                    ", plus d'un jour en avance sur l'horloge de ce Mac : les launchers "
                    "refuseraient le suivant. Vérifier l'horloge, ou retirer catalogue.json du "
                    "dossier publié pour repartir de l'heure actuelle."};
    }
    return success();
}

// The catalogue's text. An unchanged list of apps keeps the text it has (and so its signature)
// until half of its validity has passed; otherwise it gets a publication number above the last
// one, which launchers that have seen the last one require, and a new expiry.
std::string catalogue_text(Json apps, const std::optional<PreviousCatalogue>& previous,
                           std::int64_t validity_days) {
    const std::int64_t now = std::time(nullptr);
    const std::int64_t validity = validity_days * 24 * 3600;
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw. Both results below
    // go through this one function, so the same content gives the same bytes.
    const auto dump = [](const Json& root) {
        return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    };
    // With 30 days of validity, half is 1296000 seconds: 16 days left keeps the text, exactly 15
    // renews it. The half is that of the validity asked for now, so a catalogue with 30 days left
    // is renewed at once when 90 are requested, the threshold then being 45.
    if (previous && previous->dates.publication && previous->dates.expiration &&
        previous->apps == apps && *previous->dates.expiration - now > validity / 2) {
        return dump(Json{{"publication", *previous->dates.publication},
                         {"expiration", *previous->dates.expiration},
                         {"apps", std::move(apps)}});
    }
    const std::uint64_t clock = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    // Normally the clock itself is the number. If the last was 1000 and the clock says 900, the
    // max below gives 1001; if the clock says 5000, it gives 5000. The number therefore rises even
    // when the clock went back.
    std::uint64_t publication = clock;
    if (previous && previous->dates.publication) {
        // Below the ceiling (check_next_number): one more cannot wrap.
        publication = std::max(publication, *previous->dates.publication + 1);
    }
    return dump(Json{
        {"publication", publication}, {"expiration", now + validity}, {"apps", std::move(apps)}});
}

// Signs the catalogue of these elements and writes it with its signature, each only when its
// bytes change.
Status write_signed_catalogue(const fs::path& output, Json elements,
                              const std::optional<PreviousCatalogue>& previous,
                              std::int64_t validity_days, const PrivateKey& key,
                              const std::string& count, const Report& report) {
    // Same apps, same files: same bytes, so that the catalogue and its signature (Ed25519 is
    // deterministic) stay untouched too, while the catalogue is current.
    const std::string catalogue = catalogue_text(std::move(elements), previous, validity_days);
    // Checked before signing and writing, so the catalogue in place survives a refusal.
    // read_previous_catalogue applies the same limit, so a larger one could not be read back at
    // the next run.
    if (catalogue.size() > catalogue_size_limit) {
        return Fail{"Le catalogue ferait " + std::to_string(catalogue.size()) +
                    " octets : les launchers refusent un catalogue de plus de " +
                    std::to_string(catalogue_size_limit) + " octets."};
    }
    // The signature covers the exact bytes written below, final newline included: reformatting the
    // text after this point would invalidate it. Signing first also means that a failure here
    // leaves both files as they were.
    const Result<std::string> signature = key.sign(catalogue);
    if (!signature) {
        return Fail{signature.error()};
    }
    const Result<bool> catalogue_written = write_if_different(output / "catalogue.json", catalogue);
    if (!catalogue_written) {
        return Fail{catalogue_written.error()};
    }
    const Result<bool> signature_written =
        write_if_different(output / "catalogue.json.sig", *signature + "\n");
    if (!signature_written) {
        return Fail{signature_written.error()};
    }
    report(*catalogue_written || *signature_written
               ? "Catalogue signé : " + count + " (" + path_text(output / "catalogue.json") + ")"
               : "Catalogue inchangé : " + count + ".");
    return success();
}

// The element of that app in the previous catalogue, if it had one.
const Json* previous_element(const std::optional<PreviousCatalogue>& previous,
                             const std::string& bundle_id) {
    if (!previous || !previous->apps.is_array()) {
        return nullptr;
    }
    // The pointer returned goes into `previous`, which must stay alive and unmodified while it is
    // used.
    for (const Json& element : previous->apps) {
        // is_object comes first because value() throws on anything else.
        if (element.is_object() && element.value("bundle", std::string()) == bundle_id) {
            return &element;
        }
    }
    return nullptr;
}

// The key a new publication is signed with, once the validity asked for is one a catalogue may
// have.
Result<PrivateKey> signing_key(std::int64_t validity_days, const fs::path& key_file) {
    // The upper bound also keeps the conversion to seconds in catalogue_text far from overflowing:
    // 3660 days are 316224000 seconds.
    if (validity_days < 1 || validity_days > max_validity_days) {
        return Fail{"La validité du catalogue doit être de 1 à " +
                    std::to_string(max_validity_days) + " jours."};
    }
    return PrivateKey::read(key_file);
}

} // namespace

// Part size, key, source and publication number are settled before the first app is published, and
// the catalogue comes last. An app that fails midway may leave new files in the tree, but
// catalogue.json still describes the previous publication.
Status publish_suite(const PublishRequest& request, const Report& report) {
    if (request.part_size == 0) {
        return Fail{"La taille des parties doit être d'au moins un octet."};
    }
    const Result<PrivateKey> key = signing_key(request.validity_days, request.key_file);
    if (!key) {
        return Fail{key.error()};
    }
    const Result<std::vector<SourceApp>> apps = read_source(request.source);
    if (!apps) {
        return Fail{apps.error()};
    }
    std::error_code error;
    fs::create_directories(request.output, error);
    // Tested in this order so that the message keeps the error of create_directories, which
    // is_directory would overwrite.
    if (error || !fs::is_directory(request.output, error)) {
        return Fail{"Dossier de sortie " + shown(request.output) + " impossible à créer" +
                    (error ? " : " + error.message() : ".")};
    }

    // Read before anything is replaced and kept to the end: merge_release takes the earlier offers
    // from it, and catalogue_text its number, expiry and list.
    const std::optional<PreviousCatalogue> previous =
        read_previous_catalogue(request.output / "catalogue.json");
    if (Status next = check_next_number(previous); !next) {
        return next;
    }
    // Built from the source folder's apps alone: an app that has left the folder gets no element,
    // even if the previous catalogue had one.
    Json elements = Json::array();
    const ReleaseRules rules{request.ring, request.keep};
    for (const SourceApp& app : *apps) {
        Result<PublishedApp> published =
            AppPublisher(request.output, request.part_size, report).publish(app);
        if (!published) {
            return Fail{app.info.name + " " + app.info.version + " : " + published.error()};
        }
        // Beside the versions it already offered: production's, the earlier ones, the rings'.
        Result<Json> merged = merge_release(std::move(published->element),
                                            previous_element(previous, app.info.bundle_id), rules);
        if (!merged) {
            return Fail{app.info.name + " " + app.info.version + " : " + merged.error()};
        }
        elements.push_back(std::move(*merged));
        report(app.info.name + " " + app.info.version + " : " +
               (published->changed ? "publiée" : "déjà publiée") +
               (request.ring ? " pour l'anneau « " + *request.ring + " »" : ""));
    }

    if (Status pruned = prune_tree(request.output, elements, report); !pruned) {
        return pruned;
    }
    const std::string count = std::to_string(apps->size()) + (apps->size() > 1 ? " apps" : " app");
    return write_signed_catalogue(request.output, std::move(elements), previous,
                                  request.validity_days, *key, count, report);
}

// Edits the published catalogue without a source folder: one element goes through promote or
// withdraw, the tree is pruned to the new list, and the catalogue is signed again. Failures before
// prune_tree leave the folder as it was.
Status steer_release(const SteerRequest& request, const Report& report) {
    const Result<PrivateKey> key = signing_key(request.validity_days, request.key_file);
    if (!key) {
        return Fail{key.error()};
    }
    const std::optional<PreviousCatalogue> previous =
        read_previous_catalogue(request.folder / "catalogue.json");
    if (!previous || !previous->apps.is_array()) {
        return Fail{"Pas de catalogue lisible dans " + shown(request.folder) +
                    " : publier d'abord."};
    }
    if (Status next = check_next_number(previous); !next) {
        return next;
    }
    // A copy, because catalogue_text compares the new list with previous->apps to see that it
    // changed and needs a new number and expiry.
    Json elements = previous->apps;
    Json* element = nullptr;
    for (Json& candidate : elements) {
        // The identifier must match exactly, while the name is compared through search_key on both
        // sides.
        const std::string bundle_id = candidate.value("bundle", std::string());
        if (bundle_id == request.app ||
            search_key(candidate.value("nom", std::string())) == search_key(request.app)) {
            element = &candidate;
        }
    }
    if (element == nullptr) {
        return Fail{"Aucune app « " + request.app + " » dans le catalogue."};
    }
    const std::string name = element->value("nom", request.app);
    // Both take the element by value, so a refusal leaves `elements` as it was.
    Result<Json> steered = request.kind == SteerRequest::Kind::Promote
                               ? promote(*element, request.version, request.keep)
                               : withdraw(*element, request.version, request.keep);
    if (!steered) {
        return Fail{name + " : " + steered.error()};
    }
    *element = std::move(*steered);
    report(
        name + " " + request.version + " : " +
        (request.kind == SteerRequest::Kind::Promote ? "proposée à tous les postes" : "retirée"));
    if (Status pruned = prune_tree(request.folder, elements, report); !pruned) {
        return pruned;
    }
    // Counted here because the call below moves `elements` away.
    const std::string count =
        std::to_string(elements.size()) + (elements.size() > 1 ? " apps" : " app");
    return write_signed_catalogue(request.folder, std::move(elements), previous,
                                  request.validity_days, *key, count, report);
}

} // namespace morvane::publier
