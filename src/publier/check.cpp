// `morvane-publier verifier`: a published tree checked the way the launcher reads it. Its
// sections, in order:
//   - the run's work folder and the tree (a folder or a server) the files come from;
//   - one file against its manifest; an archive read back as its parts joined;
//   - one app: its archive judged, unpacked and compared with the catalogue (AppChecker);
//   - the public key, the catalogue's dates;
//   - the signed catalogue fetched and verified, then its apps one by one.
#include "publier/check.h"

#include "base/files.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "enligne/archive_check.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/server.h"
#include "enligne/signature.h"
#include "enligne/verify.h"
#include "publier/check_file_list.h"
#include "publier/releases.h"
#include "publier/utf8_archive_names.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>

namespace morvane::publier {
namespace {

using nlohmann::json;

// A folder of this run's downloads and extracts, gone with the object.
class WorkFolder {
  public:
    // mkdtemp writes the final name into the pattern's own buffer, so pattern holds the real path
    // on success. On failure path_ stays empty, which check_publication tests before going on. An
    // unset or empty TMPDIR falls back to /tmp.
    WorkFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/morvane-verifier-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~WorkFolder() {
        // An empty path means that no folder was made, so nothing is removed. The error_code form
        // keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    // A copy would remove the folder while the other object still used it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Where the files of the tree come from: a folder on disk or a server.
class Tree {
  public:
    // The request is kept by reference and must outlive the tree; the work path is copied.
    Tree(const CheckRequest& request, const fs::path& work) : request_(request), work_(work) {}

    // The file at a catalogue path, on disk; `local_name` names the download when there is one.
    Result<fs::path> fetch(const std::string& path, const std::string& local_name,
                           std::uint64_t limit) const {
        // In folder mode the file is used where it lies, and limit plays no part: it only bounds
        // downloads. Callers compare or bound the size themselves.
        if (request_.folder) {
            // A catalogue may name any path; only what lies inside the tree is looked at.
            const std::vector<std::string> parts = path_components(path);
            // An absolute path has to be refused because joining it would discard the tree's
            // folder: folder / "/x" is "/x". A ".." is refused wherever it stands, even in
            // "a/../b", which would end up inside.
            const bool inside = !path.empty() && path.front() != '/' &&
                                std::none_of(parts.begin(), parts.end(),
                                             [](const std::string& p) { return p == ".."; });
            if (!inside) {
                return Fail{"chemin « " + path + " » hors de l'arborescence publiée."};
            }
            const fs::path file = *request_.folder / path;
            std::error_code error;
            if (!fs::is_regular_file(file, error)) {
                return Fail{"« " + path + " » absent de " + path_text(*request_.folder) + "."};
            }
            return file;
        }
        // Callers use the same local name again from one app or part to the next, so a download
        // must be finished with before the next fetch under that name.
        const fs::path file = work_ / local_name;
        if (Status downloaded = curl_download(server_url(path), file, limit); !downloaded) {
            return Fail{"« " + path + " » : " + downloaded.error()};
        }
        return file;
    }

    // Downloads are removed once checked, so that a big suite needs little room.
    void done_with(const fs::path& file) const {
        // In folder mode the file belongs to the published tree itself and must not be deleted.
        if (!request_.folder) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }

  private:
    const CheckRequest& request_;
    fs::path work_;
};

// Capital digits are refused, since check_file compares the digest as plain text.
bool is_sha256_text(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Called before each fetch of an archive, part or icon, because the size then serves as the
// download's limit. A size of 0 is treated as a missing one.
Status check_manifest_fields(const FileManifest& manifest) {
    if (manifest.size == 0) {
        return Fail{"« " + manifest.path +
                    " » : pas de « taille » (le launcher ne vérifierait pas la taille)."};
    }
    if (!is_sha256_text(manifest.sha256)) {
        return Fail{"« " + manifest.path +
                    " » : « sha256 » n'est pas une empreinte (64 chiffres hexadécimaux)."};
    }
    return success();
}

Status check_file(const fs::path& file, const FileManifest& manifest) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // Tested before the size is used: on failure file_size returns the largest possible value,
    // which would read as a wrong size.
    if (error) {
        return Fail{error.message()};
    }
    // The cheap test goes first, so a truncated file is reported by its size and is not hashed.
    if (size != manifest.size) {
        return Fail{"taille de " + std::to_string(size) + " octets au lieu des " +
                    std::to_string(manifest.size) + " annoncés par le catalogue."};
    }
    const Result<std::string> sha256 = file_sha256(file);
    if (!sha256) {
        return Fail{sha256.error()};
    }
    if (*sha256 != manifest.sha256) {
        return Fail{"empreinte SHA-256 différente de celle du catalogue (fichier modifié ou "
                    "abîmé)."};
    }
    return success();
}

// Holds the whole source file in memory, so joining an archive costs the size of its largest part
// rather than of the archive. The target is not emptied here; fetch_archive removes any earlier
// one.
Status append_file(const fs::path& from, const fs::path& to) {
    const Result<std::string> bytes = read_file(from);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    std::ofstream out(to, std::ios::binary | std::ios::app);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Flushing before the test brings out write errors that would otherwise show only when the
    // stream closes, where nobody sees them. A stream that failed to open also ends here.
    if (!out.flush()) {
        return Fail{path_text(to) + " : écriture impossible."};
    }
    return success();
}

// info_plist stays empty when the archive has no top-level item, has several, or has a single one
// without a Contents/Info.plist. top_level tells these cases apart.
struct ArchiveContent {
    std::set<std::string> top_level;
    std::optional<std::string> info_plist; // of the single top-level bundle
};

// Frees the reader on every way out of read_archive, including the failures in the middle of an
// entry.
struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Goes through the archive once, in entry order. Whether a bundle stands alone is known only at
// the end, so each top-level item's Info.plist is kept by name on the way and the right one is
// picked after the loop.
Result<ArchiveContent> read_archive(const fs::path& zip) {
    // Has to stay in scope for the whole loop, which asks for the entry names in UTF-8.
    const Utf8ArchiveNames utf8_names;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), zip.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return Fail{"archive zip illisible : " + std::string(archive_error_string(reader.get()))};
    }
    ArchiveContent content;
    std::map<std::string, std::string> plists; // top-level name → Info.plist bytes
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A warning still leaves a usable entry, so the reading goes on; other statuses stop it.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return Fail{"archive zip illisible : " +
                        std::string(archive_error_string(reader.get()))};
        }
        const char* raw = archive_entry_pathname_utf8(entry);
        // A name that cannot be converted becomes empty. It then counts as a top-level item of its
        // own, and the archive fails the rule of a single .app.
        const std::string name = raw ? raw : "";
        // "App.app/Contents/Info.plist" gives "App.app". Without a slash, find returns npos and
        // the whole name is taken, so a loose file at the top counts too.
        const std::string top = name.substr(0, name.find('/'));
        content.top_level.insert(top);
        // The comparison with the whole path leaves out the Info.plist files of nested frameworks
        // and helpers. The type test leaves out a link or a folder bearing that name.
        if (name == top + "/Contents/Info.plist" && archive_entry_filetype(entry) == AE_IFREG) {
            // 16 × 1,048,576 = 16,777,216 bytes. The limit is tested after each block of at most
            // 65,536 bytes, so a small archive that unpacks to a huge file cannot fill the memory.
            constexpr std::size_t largest_plist = 16 << 20;
            std::string bytes;
            char buffer[64 * 1024];
            for (;;) {
                // A negative count is an error and zero is the end of the entry, so they must be
                // told apart before the count is cast to an unsigned size.
                const la_ssize_t got = archive_read_data(reader.get(), buffer, sizeof buffer);
                if (got < 0) {
                    return Fail{top + "/Contents/Info.plist illisible dans l'archive."};
                }
                if (got == 0) {
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(got));
                if (bytes.size() > largest_plist) {
                    return Fail{top + "/Contents/Info.plist démesuré."};
                }
            }
            plists[top] = std::move(bytes);
        } else {
            archive_read_data_skip(reader.get());
        }
    }
    // With something beside the bundle, no Info.plist is chosen; check_archive_content then
    // refuses the archive by its list of names.
    if (content.top_level.size() == 1) {
        if (const auto found = plists.find(*content.top_level.begin()); found != plists.end()) {
            content.info_plist = found->second;
        }
    }
    return content;
}

// The set is sorted, so the same archive always gives the same message. An empty set reads "rien"
// rather than leaving a gap in the sentence.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + utf8_lossy(name);
    }
    return text.empty() ? "rien" : text;
}

// What the launcher does with the archive once downloaded: refuse an archive that unpackers
// could read in different ways or whose entries leave the folder, unpack, take the app at the
// top and compare its identifier with the catalogue's.
Status check_archive_content(const fs::path& zip, const std::string& bundle_id,
                             const std::string& version, const fs::path& work) {
    // Comes before the unpacking library opens the file, so an archive the launcher would reject
    // is read no further.
    if (const Result<ArchiveFigures> figures = inspect_zip(zip); !figures) {
        return Fail{"archive refusée par le launcher : " + utf8_lossy(figures.error()) + "."};
    }
    const Result<ArchiveContent> content = read_archive(zip);
    if (!content) {
        return Fail{content.error()};
    }
    // An empty archive has no first element to dereference; top is then empty and the count test
    // below refuses it.
    const std::string top = content->top_level.empty() ? "" : *content->top_level.begin();
    if (content->top_level.size() != 1 || file_extension(top) != "app") {
        return Fail{"l'archive doit contenir une seule app (.app) au premier niveau ; elle "
                    "contient : " +
                    joined(content->top_level) + "."};
    }
    if (!content->info_plist) {
        return Fail{"pas de Contents/Info.plist dans " + utf8_lossy(top) + "."};
    }
    // The launcher's own reader, on the Info.plist alone.
    const fs::path bundle = work / "Info" / "App.app";
    std::error_code error;
    fs::create_directories(bundle / "Contents", error);
    // The write is tried even when the folders could not be made, and both results are tested
    // together. The message prefers the folder error, which explains the failed write.
    if (Status written =
            write_file_replacing(bundle / "Contents" / "Info.plist", *content->info_plist);
        error || !written) {
        return Fail{error ? error.message() : written.error()};
    }
    const std::optional<BundleInfo> info = read_bundle_info(bundle);
    std::error_code ignored;
    // Removed before the result is tested, so no return leaves it behind: the next app is written
    // to the same path and must not meet this one's Info.plist.
    fs::remove_all(work / "Info", ignored);
    if (!info) {
        return Fail{utf8_lossy(top) + "/Contents/Info.plist illisible ou sans CFBundleIdentifier."};
    }
    // Tested before the version, since comparing the version of a different app would say nothing
    // useful.
    if (info->bundle_id != bundle_id) {
        return Fail{"l'archive contient " + utf8_lossy(info->bundle_id) + ", pas " + bundle_id +
                    " : le launcher refuserait de l'installer."};
    }
    // The launcher compares the installed copy's Info.plist with the catalogue's version: when
    // they differ, the app would be offered as an update forever.
    if (info->version != version) {
        return Fail{"l'app de l'archive est en version " + utf8_lossy(info->version) +
                    ", le catalogue annonce " + version + "."};
    }
    return success();
}

// A missing key and a value of another type both give the fallback; get<std::string>() on a number
// would throw.
std::string string_or(const json& object, const char* key, const std::string& fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Checks one offered version at a time and remembers between calls only which icons it has seen.
// The tree is held by reference and must outlive it. Calls must not overlap, because they share
// fixed file names in the work folder.
class AppChecker {
  public:
    AppChecker(const Tree& tree, const fs::path& work) : tree_(tree), work_(work) {}

    // Returns the report line of one version the element offers.
    Result<std::string> check(const json& element, const json& offer, const std::string& bundle_id,
                              const std::string& version) {
        // The offer is judged by the launcher's own parser, so a version that the launcher would
        // skip in silence becomes an error here.
        const std::optional<FileManifest> manifest = parse_file_manifest(offer);
        if (!manifest) {
            return Fail{"manifeste de l'archive invalide (le launcher ignorerait cette version)."};
        }
        const FileManifest archive = *manifest;
        const Result<fs::path> zip = fetch_archive(archive);
        if (!zip) {
            return Fail{zip.error()};
        }
        // The outcome is kept rather than returned at once, because the archive must first be
        // handed to done_with.
        Status content = check_archive_content(*zip, bundle_id, version, work_);
        // Starts as an empty success, which stands for an offer without a file list; it passes the
        // tests below and adds nothing to the line.
        Result<std::string> list = std::string();
        // The file list is compared with the archive itself, so it is looked at only once the
        // archive's content has been accepted.
        if (content && offer.contains("arbre")) {
            const std::optional<FileManifest> list_manifest = parse_file_manifest(offer["arbre"]);
            list = list_manifest
                       ? check_file_list(*list_manifest, *zip, files(), work_)
                       : Result<std::string>(Fail{"« arbre » n'est pas un manifeste valide (le "
                                                  "launcher l'ignorerait)."});
        }
        // Comes after the file list, which still needs the archive, and before both error returns.
        // For a folder tree it deletes nothing, so a joined archive stays until the next one is
        // assembled or the work folder goes.
        tree_.done_with(*zip);
        if (!content) {
            return Fail{content.error()};
        }
        if (!list) {
            return Fail{list.error()};
        }
        std::string line = "archive de " + std::to_string(archive.size) + " octets";
        if (!archive.parts.empty()) {
            line += " en " + std::to_string(archive.parts.size()) + " parties";
        }
        if (!list->empty()) {
            line += ", " + *list;
        }
        // insert().second is true only the first time: an app offered in three versions has its
        // icon checked once, and only the first line mentions it. An app without an icon is not
        // recorded, since contains is tested first.
        if (element.contains("icone") && checked_icon_.insert(bundle_id).second) {
            const std::optional<FileManifest> icon = parse_file_manifest(element["icone"]);
            if (!icon) {
                return Fail{"« icone » n'est pas un manifeste valide (le launcher l'ignorerait)."};
            }
            if (Status checked = check_icon(*icon); !checked) {
                return Fail{checked.error()};
            }
            line += ", icône";
        }
        return line + " : correcte.";
    }

  private:
    std::set<std::string> checked_icon_; // the apps whose icon was checked already

    // Both lambdas hold this checker, so the returned pair must not outlive it; check passes it
    // straight into a call.
    TreeFiles files() const {
        return {[this](const std::string& path, const std::string& local_name,
                       std::uint64_t limit) { return tree_.fetch(path, local_name, limit); },
                [this](const fs::path& file) { tree_.done_with(file); }};
    }

    // The verified archive: the file itself, or its parts put one after the other.
    Result<fs::path> fetch_archive(const FileManifest& archive) {
        // The size and digest of the whole are required even for an archive in parts, because the
        // joined file is judged by them at the end.
        if (Status fields = check_manifest_fields(archive); !fields) {
            return Fail{fields.error()};
        }
        if (archive.parts.empty()) {
            const Result<fs::path> file = tree_.fetch(archive.path, "app.zip", archive.size);
            if (!file) {
                return Fail{file.error()};
            }
            if (Status checked = check_file(*file, archive); !checked) {
                // On failure the caller never receives the path, so the download has to be removed
                // here.
                tree_.done_with(*file);
                return Fail{"« " + archive.path + " » : " + checked.error()};
            }
            return *file;
        }
        const fs::path zip = work_ / "assemblee.zip";
        std::error_code ignored;
        // append_file adds to the end, so the remains of an earlier assembly would come before the
        // first part. A file that is not there is no error.
        fs::remove(zip, ignored);
        for (std::size_t k = 0; k < archive.parts.size(); ++k) {
            const FileManifest& part = archive.parts[k];
            const std::string which = "partie " + std::to_string(k + 1);
            if (Status fields = check_manifest_fields(part); !fields) {
                return Fail{which + " : " + fields.error()};
            }
            // The parts share one local name: each is checked, appended and removed before the
            // next is fetched, so a server's tree needs room for the joined archive and one part.
            const Result<fs::path> file = tree_.fetch(part.path, "partie", part.size);
            if (!file) {
                return Fail{which + " : " + file.error()};
            }
            Status checked = check_file(*file, part);
            // Only a verified part is appended, so damage is reported with the number of the part
            // that carries it.
            if (checked) {
                checked = append_file(*file, zip);
            }
            // Comes before the error test, so a part is released whether or not it was good.
            tree_.done_with(*file);
            if (!checked) {
                return Fail{which + " (« " + part.path + " ») : " + checked.error()};
            }
        }
        // Parts that are each correct can still make a wrong whole, when listed in the wrong order
        // or with one missing. Parts of 40 and 60 bytes put the wrong way round still make 100,
        // and only the digest tells.
        if (Status whole = check_file(zip, archive); !whole) {
            return Fail{"les parties mises bout à bout ne donnent pas l'archive « " + archive.path +
                        " » : " + whole.error()};
        }
        return zip;
    }

    Status check_icon(const FileManifest& icon) {
        if (Status fields = check_manifest_fields(icon); !fields) {
            return Fail{"icône : " + fields.error()};
        }
        const Result<fs::path> file = tree_.fetch(icon.path, "icone.png", icon.size);
        if (!file) {
            return Fail{"icône : " + file.error()};
        }
        Status checked = check_file(*file, icon);
        // Read before done_with, which deletes a download. A failed read is reported only after
        // the manifest check has had its say.
        const Result<std::string> bytes = read_file(*file);
        tree_.done_with(*file);
        if (!checked) {
            return Fail{"icône « " + icon.path + " » : " + checked.error()};
        }
        // PNG signature, then the IHDR chunk: width and height, big-endian.
        constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
        // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, 4 of width and
        // 4 of height. The length must be tested first, since the lambda below indexes up to byte
        // 23 without a check.
        if (!bytes || bytes->size() < 24 || bytes->compare(0, 8, png_signature) != 0) {
            return Fail{"icône « " + icon.path + " » : ce n'est pas une image PNG."};
        }
        auto dimension = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                // The cast keeps bytes from 0x80 up from being extended with their sign. The bytes
                // 00 00 01 00 give 256.
                value = value << 8 | static_cast<unsigned char>((*bytes)[at + i]);
            }
            return value;
        };
        // The width starts at byte 16 and the height at byte 20. 128 is accepted and 129 refused,
        // for either side.
        if (dimension(16) > 128 || dimension(20) > 128) {
            return Fail{"icône « " + icon.path + " » : plus grande que 128 pixels."};
        }
        return success();
    }

    const Tree& tree_;
    fs::path work_;
};

// Accepts the key itself or the name of a file that holds it. The file is tried first, so an
// existing file wins over reading the argument as digits.
Result<std::string> read_public_key(const std::string& argument) {
    std::string text = argument;
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        const Result<std::string> file = read_file(argument);
        if (!file) {
            return Fail{"Clé publique « " + argument + " » illisible : " + file.error()};
        }
        text = *file;
    }
    // A view into text, which must stay unchanged until the return. Trimming lets a key file end
    // with a newline.
    const std::string_view digits = trim_white_space(text);
    // Capitals are accepted here, unlike in the manifests' digests: the key is decoded, not
    // compared as text.
    const bool hex = digits.size() == 64 && std::all_of(digits.begin(), digits.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c));
                     });
    if (!hex) {
        return Fail{"Clé publique « " + utf8_lossy(argument) +
                    " » : ni 64 chiffres hexadécimaux, ni un fichier qui les contient."};
    }
    // Ends in exactly one newline, whether the key was typed or read from a file, so later steps
    // receive a single form.
    return std::string(digits) + "\n";
}

std::string utc_date(std::int64_t unix_time) {
    const std::time_t time = static_cast<std::time_t>(unix_time);
    std::tm parts{};
    char text[64] = "?";
    // A time that cannot be split into a date leaves the text at "?". A time of 0 gives
    // "1970-01-01 00:00 UTC".
    if (::gmtime_r(&time, &parts)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    }
    return text;
}

// The dates the launchers rely on to refuse an older catalogue and to tell a stale one.
Status check_dates(const CatalogueDates& dates, const Report& report) {
    // Both dates are optional and are dereferenced further down, so the two tests for absence must
    // stay ahead of the rest.
    if (!dates.publication) {
        return Fail{"Catalogue sans « publication » : les launchers ne sauraient pas refuser un "
                    "catalogue plus ancien rejoué à sa place. Republie-le avec morvane-publier "
                    "publier."};
    }
    if (!dates.expiration) {
        return Fail{"Catalogue sans « expiration » : les launchers ne sauraient pas dire qu'il "
                    "est périmé. Republie-le avec morvane-publier publier."};
    }
    const std::int64_t now = std::time(nullptr);
    // The limit itself counts as expired: a catalogue whose expiration equals the current second
    // is refused.
    if (*dates.expiration <= now) {
        return Fail{"Catalogue périmé depuis le " + utc_date(*dates.expiration) +
                    " : les launchers n'installent plus rien de lui. Republie-le avec "
                    "morvane-publier publier."};
    }
    // Only this verdict is acted on. Missing dates and expiry were reported above with messages of
    // their own, and other verdicts pass.
    if (judge_catalogue(dates, "", std::nullopt, now) == CatalogueVerdict::TooFarAhead) {
        return Fail{"Numéro de publication " + std::to_string(*dates.publication) +
                    " plus d'un jour en avance sur l'horloge : les launchers refuseraient ce "
                    "catalogue."};
    }
    report("Catalogue : publication " + std::to_string(*dates.publication) + ", valable jusqu'au " +
           utc_date(*dates.expiration) + ".");
    return success();
}

// The catalogue's bytes, once fetched from the tree and found signed by the key.
Result<std::string> fetch_signed_catalogue(const Tree& tree, const std::string& key_text,
                                           const Report& report) {
    const Result<fs::path> catalogue_file =
        tree.fetch("catalogue.json", "catalogue.json", catalogue_size_limit);
    if (!catalogue_file) {
        return Fail{"Catalogue : " + catalogue_file.error()};
    }
    const Result<fs::path> signature_file =
        tree.fetch("catalogue.json.sig", "catalogue.json.sig", signature_size_limit);
    if (!signature_file) {
        return Fail{"Signature : " + signature_file.error()};
    }
    // Two levels of result: the outer one fails when the file cannot be read, while an empty inner
    // one means that it is over the limit. They lead to different messages below.
    const Result<std::optional<std::string>> catalogue =
        read_regular_file_at_most(*catalogue_file, catalogue_size_limit);
    const Result<std::optional<std::string>> signature_text =
        read_regular_file_at_most(*signature_file, signature_size_limit);
    if (!catalogue || !signature_text) {
        // error() is asked of a result that did fail; when both did, the catalogue's is given.
        return Fail{"Catalogue illisible : " +
                    (catalogue ? signature_text.error() : catalogue.error())};
    }
    if (!*catalogue) {
        return Fail{"catalogue.json dépasse " + std::to_string(catalogue_size_limit) +
                    " octets : les launchers le refuseraient."};
    }
    // A signature file over its limit and one that does not decode both end as an empty signature,
    // with one message.
    const std::optional<Signature> signature =
        *signature_text ? decode_signature(**signature_text) : std::nullopt;
    if (!signature) {
        return Fail{"Signature mal formée : catalogue.json.sig doit contenir 128 chiffres "
                    "hexadécimaux."};
    }
    // The key can be dereferenced untested because read_public_key has already required 64
    // hexadecimal digits. The signature is checked on the exact bytes read, before
    // check_catalogue_apps replaces invalid UTF-8, which could change them.
    if (!verify_signature(*decode_public_key(key_text), *signature, **catalogue)) {
        return Fail{"Signature refusée : catalogue.json n'est pas signé par cette clé publique, "
                    "ou a été modifié après sa signature."};
    }
    // The first 16 of the key's 64 digits are enough to recognise it by eye.
    report("Signature : valide pour la clé " + key_text.substr(0, 16) + "…");
    return std::move(**catalogue);
}

// The signed catalogue's dates and apps, each app with its files on the tree. Read as the
// launcher reads it, then element by element, since the launcher skips elements it cannot use
// without a word.
Status check_catalogue_apps(const Tree& tree, const fs::path& work, const std::string& catalogue,
                            const Report& report) {
    // Invalid UTF-8 is replaced first, so the three readings below work on the same valid text.
    const std::string text = utf8_lossy(catalogue);
    if (Status dates = check_dates(read_catalogue_dates(text), report); !dates) {
        return dates;
    }
    // Only success or failure matters here: the launcher's parser has to accept the catalogue as a
    // whole. The entries themselves are not used, as those it skipped would be missing from them.
    const Result<std::vector<AppEntry>> entries = parse_catalogue(text);
    if (!entries) {
        return Fail{entries.error()};
    }
    // The false turns exceptions off: text that does not parse gives a discarded value, which is
    // not an object and so fails the next test.
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object() || !root.contains("apps") || !root["apps"].is_array()) {
        return Fail{"Catalogue sans tableau « apps » : le launcher n'y verrait aucune app."};
    }
    // One checker serves the whole loop, so that its memory of checked icons carries over from one
    // version to the next.
    AppChecker checker(tree, work);
    std::set<std::string> seen;
    std::size_t index = 0;
    for (const json& element : root["apps"]) {
        // Positions count from 0, as in the JSON: the first app is apps[0].
        const std::string where = "apps[" + std::to_string(index++) + "]";
        if (!element.is_object() || !element.contains("bundle") || !element["bundle"].is_string()) {
            return Fail{where + " : pas de « bundle » (le launcher ignorerait cette app)."};
        }
        const std::string bundle_id = element["bundle"].get<std::string>();
        // Production's version, or a ring's alone (a new app its pilot ring tries first).
        const bool rings_only = !element.contains("mac") && element.contains("anneaux") &&
                                element["anneaux"].is_object() && !element["anneaux"].empty();
        // contains comes before operator[], which needs an existing key on a const value. Rings
        // excuse an absent « mac », not an invalid one: an app that has both must have a valid «
        // mac ». An empty « anneaux » excuses nothing.
        if (!rings_only && (!element.contains("mac") || !parse_file_manifest(element["mac"]))) {
            return Fail{where + " (" + bundle_id +
                        ") : « mac » manquant ou invalide (le launcher ignorerait cette app)."};
        }
        // insert().second is false for an identifier already met, so the second appearance is the
        // one reported.
        if (!seen.insert(bundle_id).second) {
            return Fail{where + " : " + bundle_id + " figure deux fois dans le catalogue."};
        }
        const std::string name = string_or(element, "nom", bundle_id);
        // Every version the catalogue lists, as a station offered it would install it.
        const Json listed(element);
        for (const ListedOffer& offer : listed_offers(listed)) {
            // Passes through text to turn the offer into the JSON type that check takes.
            const json plain = json::parse(offer.offer->dump());
            const Result<std::string> line =
                checker.check(element, plain, bundle_id, offer.version);
            // The first bad version ends the run; the lines of the good ones before it have
            // already been reported.
            if (!line) {
                return Fail{name + " " + offer.version + " (" + offer.place +
                            ") : " + line.error()};
            }
            report(name + " " + offer.version + " (" + bundle_id + ", " + offer.place +
                   ") : " + *line);
        }
    }
    // Reached only when every listed version passed. The count is of apps, not of versions: one
    // app with three versions counts as 1.
    report("Publication correcte : " + std::to_string(seen.size()) +
           (seen.size() > 1 ? " apps." : " app."));
    return success();
}

} // namespace

// Tests the key, the folder and the work folder before fetching anything, so a mistake in the
// request is reported without touching the server. The catalogue's content is read only after its
// signature has been accepted.
Status check_publication(const CheckRequest& request, const Report& report) {
    const Result<std::string> key_text = read_public_key(request.public_key);
    if (!key_text) {
        return Fail{key_text.error()};
    }
    if (request.folder && !fs::is_directory(*request.folder)) {
        return Fail{"Dossier « " + path_text(*request.folder) + " » introuvable."};
    }
    // Declared before the tree and the checks that use its path, so it is removed after them, on
    // success and on failure alike.
    WorkFolder work;
    if (work.path().empty()) {
        return Fail{"Dossier temporaire impossible à créer : " + system_error_text(errno)};
    }
    if (request.url) {
        std::string base = *request.url;
        // "host/suite//" becomes "host/suite", so the ways of typing one address give the same
        // base. The loop also stops on a text made only of slashes, which ends empty.
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        // Must come before the first fetch: Tree::fetch hands server_url only the path within the
        // tree, so the base has to be set by then.
        set_server_settings({base, *key_text});
    }
    const Tree tree(request, work.path());
    const Result<std::string> catalogue = fetch_signed_catalogue(tree, *key_text, report);
    if (!catalogue) {
        return Fail{catalogue.error()};
    }
    return check_catalogue_apps(tree, work.path(), *catalogue, report);
}

} // namespace morvane::publier
