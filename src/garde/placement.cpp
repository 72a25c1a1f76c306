// The privileged part's `Place`: the worker's staged copy, or a version's archive, put in place
// only as the version of the verified catalogue that its file list or its archive proves.
#include "app/log.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_errors.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/sha256.h"
#include "enligne/server_settings.h"
#include "garde/agent_service.h"
#include "garde/deferrals.h"
#include "install/fetched_ahead.h"
#include "install/front_placement.h"
#include "install/install_pipeline.h"
#include "install/readable_copy.h"
#include "install/staging.h"
#include "install/tree_check.h"
#include "install/unpacking.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

// A file list larger than this is no list of an app.
constexpr std::uint64_t largest_list = 64 * 1024 * 1024;

// The name the copy takes: the installed copy's, else the app's (a copy fetched ahead always
// has the app's).
std::string destination_name_of(const std::optional<fs::path>& installed, bool ahead,
                                const std::string& name) {
    // An installed copy keeps the name it has on disk: with "Outil 2.app" installed and a
    // catalogue name of "Outil", an update goes to "Outil 2.app", while a copy fetched ahead is
    // called "Outil.app".
    return installed && !ahead ? installed->filename().native() : name + ".app";
}

// Hashes bytes already in memory, so the digest that picks a version and the bytes parsed
// afterwards come from a single read.
std::string sha256_of(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

// The archive handed over, copied into a file of this part's own while its SHA-256 is taken:
// what is verified is what is unpacked, whatever the worker does to its file afterwards. The
// copy goes with the placing, however that ends.
struct CopiedArchive {
    // Empty once the object has been moved from; the destructor then has nothing to remove.
    fs::path path;
    std::string sha256;
    CopiedArchive(fs::path path, std::string sha256)
        : path(std::move(path)), sha256(std::move(sha256)) {}
    // The source's path is emptied, so exactly one object removes the file. Were it only copied,
    // the temporary in place_for_worker would delete the archive before it is unpacked.
    CopiedArchive(CopiedArchive&& other) noexcept
        : path(std::exchange(other.path, {})), sha256(std::move(other.sha256)) {}
    // Assigning over an object that still owns a file would lose track of that file, so ownership
    // passes by construction alone.
    CopiedArchive& operator=(CopiedArchive&&) = delete;
    ~CopiedArchive() {
        std::error_code ignored;
        if (!path.empty()) {
            fs::remove(path, ignored);
        }
    }
};
// Reads from the descriptor's current position to its end, writing and hashing block by block. The
// limit bears on the total: a file of exactly `limit` bytes passes, one byte more fails.
Result<CopiedArchive> copy_archive(int from, std::uint64_t limit) {
    const fs::path folder = system_cache_dir() / "archives";
    std::error_code ignored;
    // An error here can be ignored: if the folder is missing, the open below fails and gives the
    // reason.
    fs::create_directories(folder, ignored);
    std::random_device random;
    const fs::path path = folder / ("archive-" + std::to_string(random()) + ".zip");
    // O_EXCL makes a name that already exists, even as a link, a failure instead of a file written
    // over. Mode 0600 keeps other accounts from opening the copy.
    const Descriptor to(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    Sha256 digest;
    std::string block(1 << 20, '\0');
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // No CopiedArchive owns the file before the last line of this function, so the early
            // returns inside the loop remove it themselves.
            fs::remove(path, ignored);
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            break;
        }
        // Counted before writing, so the copy never grows past the limit. With a limit of
        // 1,500,000 and full blocks, the first 1,048,576 bytes are written; the second block
        // brings the total to 2,097,152 and is refused unwritten.
        copied += static_cast<std::uint64_t>(got);
        const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
        if (copied > limit || write_all(to.get(), bytes) != 0) {
            fs::remove(path, ignored);
            return Fail{unreadable_archive_text};
        }
        digest.add(bytes);
    }
    return CopiedArchive(path, digest.hex());
}

// The worker's copy, copied out as the account could read it into this part's own copy, which
// must then hold exactly what the signed list says.
Stager copy_from_worker(int folder, std::string name, const RunAccount& account, FileTree list,
                        std::string bundle_id) {
    // The closure owns its name, account, list and identifier, but `folder` is a bare descriptor
    // number: the message that holds it must stay alive until the stager has run.
    return [folder, name = std::move(name), account, list = std::move(list),
            bundle_id = std::move(bundle_id)](const StagingFolder& staging,
                                              const fs::path& copy) -> Result<StagedBundle> {
        const std::string copy_name = copy.filename().native();
        if (Status copied = copy_readable_by(folder, name, {account.uid, {account.gid}},
                                             staging.fd.get(), copy_name);
            !copied) {
            log_line("copie du travail : " + copied.error());
            return Fail{"copie refusée : " + copied.error()};
        }
        // Checked on the copy in the staging folder, after copying: whatever changes in the
        // worker's folder from then on cannot alter what was compared.
        if (Status matches = check_copy_against_list(list, staging.fd.get(), copy_name); !matches) {
            log_line("copie du travail autre que sa liste de fichiers : " + matches.error());
            return Fail{"copie refusée : " + matches.error()};
        }
        return read_staged_bundle(staging, copy, bundle_id);
    };
}

// A bundle of the run's source folder, found there by this part and copied from there as the
// run as one process copies it: the worker only chose it.
AgentAnswer place_from_source_folder(const PlacementAsked& asked, FrontRun& run) {
    // Set by main only when the run is not online, so an online run refuses this form.
    if (!run.source_folder) {
        return refused("aucun dossier source");
    }
    // The name comes from the message and is joined to the source folder just below, so it is
    // checked before any path is built from it.
    if (!is_safe_file_name(asked.source) || !asked.source.ends_with(".app")) {
        return refused("mise en place illisible");
    }
    const fs::path source = *run.source_folder / asked.source;
    // The identity is read from the bundle itself. From here on its own name, identifier and
    // executable are used, and the message's identifier serves only for this comparison.
    const std::optional<BundleInfo> info = read_bundle_info(source);
    if (!info || info->bundle_id != asked.bundle_id) {
        return refused("pas l'app " + asked.bundle_id +
                       " dans le dossier source : " + printable_text(asked.source));
    }
    const std::optional<fs::path> installed_path = installed_here(info->bundle_id, run);
    const std::string destination_name =
        destination_name_of(installed_path, asked.ahead, info->name);
    if (asked.copy_name != destination_name) {
        return refused("copie d'un autre nom que sa destination : " + asked.copy_name);
    }
    // Fetching ahead ends here: the installed app is not touched, so no open-app rule is worked
    // out and nothing is noted as overdue.
    if (asked.ahead) {
        const Result<fs::path> ahead =
            prepare_fetched_ahead(info->bundle_id, info->name, RunScope::system());
        if (!ahead) {
            return refused(ahead.error());
        }
        Result<fs::path> copied =
            copy_bundle_ahead(source, info->name, info->bundle_id, info->executable, *ahead,
                              asked.change, RunScope::system());
        // The first field is true whether the copy succeeded or not; the second tells them apart,
        // holding either the path or the failure.
        return copied ? AgentAnswer{true, copied->native(), {}}
                      : AgentAnswer{true, copied.failure(), {}};
    }
    // Kept in a variable because note_if_overdue must judge the outcome by the same rule the
    // install was given.
    const OpenAppRule rule = update_rule_for(info->bundle_id, run);
    const Result<fs::path> placed = install_bundle(
        source, info->name, info->bundle_id, info->executable, installed_path, run.install_setting,
        {.may_relaunch = false,
         .open_app = rule,
         .keep_replaced = true,
         .scope = RunScope::system()},
        asked.change);
    note_if_overdue(placed, info->bundle_id, rule, run);
    return placed ? AgentAnswer{true, placed->native(), {}}
                  : AgentAnswer{true, placed.failure(), {}};
}

} // namespace

// Takes three forms of request. A folder bundle goes to place_from_source_folder; a staged copy or
// an archive must first be tied to one catalogue version by digest. Only then are the destination,
// the stager and the open-app rule settled and install_staged called.
AgentAnswer place_for_worker(const ChannelMessage& message, FrontRun& run) {
    const std::optional<PlacementAsked> asked = parse_placement(message.payload);
    if (!asked) {
        return refused("mise en place illisible");
    }
    if (asked->form == PlacementAsked::Form::Folder) {
        return message.files.empty() ? place_from_source_folder(*asked, run)
                                     : refused("mise en place illisible");
    }
    // Asked only after the folder form has been dealt with, since that form rests on the bundle
    // found in the source folder and needs no catalogue.
    if (!run.catalogue) {
        return refused("aucun catalogue vérifié");
    }
    const AppEntry* entry = nullptr;
    // Entries without an online part are skipped because it is dereferenced below. There is no
    // break, so the last of several matching entries would be taken. `entry` points into the run's
    // catalogue, which must stay unchanged until the end.
    for (const AppEntry& listed : run.catalogue->entries) {
        if (listed.bundle_id == asked->bundle_id && listed.online) {
            entry = &listed;
        }
    }
    if (!entry) {
        return refused("app absente du catalogue : " + asked->bundle_id);
    }
    const AppOffers& offers = entry->online->offers;
    const bool copy = asked->form == PlacementAsked::Form::Copy;
    const std::size_t files = message.files.size();
    // A copy comes with its folder and its list, so exactly two descriptors. An archive comes
    // alone or followed by its list: one or two pass, none or three are refused.
    if (copy ? files != 2 : files != 1 && files != 2) {
        return refused("mise en place illisible");
    }
    // The list, when given, names the version.
    std::optional<std::string> list_bytes;
    const VersionOffer* offer = nullptr;
    if (files == 2) {
        // The compressed bytes are matched to a catalogue version before anything parses them, so
        // read_compressed_file_tree further down sees only a list the catalogue names.
        list_bytes = read_handed_file(message.files[1].get(), largest_list);
        const std::string sha256 = list_bytes ? sha256_of(*list_bytes) : "";
        for (const VersionOffer& version : offers.versions) {
            if (version.tree && version.tree->sha256 == sha256) {
                offer = &version;
            }
        }
        if (!offer) {
            return refused("liste de fichiers d'aucune version du catalogue");
        }
    }
    std::optional<CopiedArchive> archive;
    if (!copy) {
        // The version is not known until the archive has been hashed, so the limit is the largest
        // size listed: 55 MB for versions of 40 and 55 MB. If every size is 0,
        // largest_unpacked_app is the limit.
        std::uint64_t largest = 0;
        for (const VersionOffer& version : offers.versions) {
            largest = std::max(largest, version.archive.size);
        }
        Result<CopiedArchive> copied =
            copy_archive(message.files[0].get(), largest > 0 ? largest : largest_unpacked_app);
        if (!copied) {
            return refused(copied.error());
        }
        // Moved out of this block because the file must last until install_staged has unpacked it;
        // it is removed when the function returns.
        archive.emplace(std::move(*copied));
        const VersionOffer* by_archive = nullptr;
        for (const VersionOffer& version : offers.versions) {
            if (version.archive.sha256 == archive->sha256) {
                by_archive = &version;
            }
        }
        // The archive's version, and its list when it has one: the worker cannot leave it out.
        if (!by_archive || (offer && offer != by_archive) || (!offer && by_archive->tree)) {
            // The first text also covers a list and an archive of two different versions, such as
            // the list of 2.0 with the archive of 1.9. The second means that no version has this
            // archive's digest.
            return refused(by_archive ? "archive sans sa liste de fichiers"
                                      : "archive d'aucune version du catalogue");
        }
        // From here `offer` is set for both forms: by the list for a copy, by the archive
        // otherwise.
        offer = by_archive;
    }
    // Stays empty only for an archive whose version has no list in the catalogue; a copy has been
    // refused earlier without one.
    std::optional<FileTree> list;
    if (list_bytes) {
        Result<FileTree> read = read_compressed_file_tree(*list_bytes, FileTreeLimits{});
        if (!read) {
            return refused("liste de fichiers : " + read.error());
        }
        list = std::move(*read);
    }
    // Where it goes is this part's own finding: the installed copy of the app, else the install
    // folder of the run.
    const std::optional<fs::path> installed_path = installed_here(entry->bundle_id, run);
    const std::string destination_name =
        destination_name_of(installed_path, asked->ahead, entry->name);
    std::optional<fs::path> ahead;
    if (asked->ahead) {
        Result<fs::path> prepared =
            prepare_fetched_ahead(entry->bundle_id, entry->name, RunScope::system());
        if (!prepared) {
            return refused(prepared.error());
        }
        ahead = *prepared;
    }
    // The worker's name is compared, never adopted: a mismatch means it worked from another idea
    // of what is installed.
    if (asked->copy_name != destination_name) {
        return refused("copie d'un autre nom que sa destination : " + asked->copy_name);
    }
    // Nothing is copied or unpacked yet: the stager runs inside install_staged, so the handed
    // folder and the archive's file must both outlive that call.
    const Stager stage = copy ? copy_from_worker(message.files[0].get(), asked->copy_name,
                                                 run.account, std::move(*list), entry->bundle_id)
                              : unpacking_stager(archive->path, entry->bundle_id, std::move(list));
    // A copy's version was chosen through its list's digest, so its `tree` is present. The proof
    // serves below to give a source address when the message names none.
    const FileManifest& proof = copy ? *offer->tree : offer->archive;
    const OpenAppRule rule = update_rule_for(entry->bundle_id, run);
    Result<fs::path> placed = install_staged(
        stage, {.name = entry->name,
                .bundle_id = entry->bundle_id,
                .installed_path = installed_path,
                .install_setting = run.install_setting,
                .source_text = asked->source.empty() ? server_url(proof.path) : asked->source,
                .close_first = false,
                .options = {.may_relaunch = false,
                            .open_app = rule,
                            .keep_replaced = true,
                            .scope = RunScope::system()},
                .change = asked->change,
                .ahead = ahead});
    // Called before the result is examined, so that it hears of failures as well as successes.
    note_if_overdue(placed, entry->bundle_id, rule, run);
    if (!placed) {
        return {true, placed.failure(), {}};
    }
    return {true, placed->native(), {}};
}

} // namespace morvane
