#include "install/delta_road.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "enligne/batch_download.h"
#include "enligne/contenus/content_index.h"
#include "enligne/contenus/content_store.h"
#include "enligne/contenus/delta_plan.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/sha256.h"
#include "enligne/expansion_worker.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/install_pipeline.h"
#include "install/space_reservation.h"
#include "install/tree_assembly.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace morvane {
namespace {

// A list whose manifest gives no size: a bundle of a hundred thousand items lists in about
// 2 MiB once compressed.
constexpr std::uint64_t unannounced_list_limit = 16u << 20;
// One curl run brings this many files at most.
constexpr std::size_t batch_files = 200;
constexpr std::uint64_t batch_bytes = 32u << 20;
constexpr auto stale_object_age = std::chrono::hours(24);
// What a new copy leaves free on its volume at least: the station goes on working.
constexpr std::uint64_t free_space_margin = 256u << 20;

ContentStore kept_store(const RunScope& scope) {
    return ContentStore(kept_objects_dir(scope));
}

// Whether a compressed object holds the file's content.
bool object_holds(const fs::path& object, const FileTreeEntry& file) {
    Sha256 digest;
    const Status read = expand_file(object, file.size, [&](std::string_view part) {
        digest.add(part);
        return success();
    });
    return read && digest.hex() == file.sha256;
}

// The folder the new copy goes to.
fs::path destination_folder(const DeltaRequest& request) {
    if (request.ahead && parent_folder(*request.ahead)) {
        return *parent_folder(*request.ahead);
    }
    return request.installed_path && parent_folder(*request.installed_path)
               ? *parent_folder(*request.installed_path)
               : request.install_dir;
}

// What the new copy may take: its own ceiling, and the free space of its volume less a margin
// and less what the other installs under way count on there.
FileTreeLimits list_limits(const DeltaRequest& request) {
    FileTreeLimits limits;
    limits.bytes = std::min(
        limits.bytes, SpaceReservation::available(destination_folder(request), free_space_margin));
    return limits;
}

// The version's file list, downloaded, checked against the catalogue, and read within the bounds
// of what the station can take: nothing is written for a list past them.
Result<FileTree> fetch_file_tree(const DeltaRequest& request) {
    const FileManifest& list = *request.entry.online->tree;
    const fs::path file = request.work / file_tree_file_name;
    if (Status fetched =
            fetch_distribution_file(list.path,
                                    [&](const std::string& url) {
                                        Status downloaded = curl_download(
                                            url, file, download_limit(list, unannounced_list_limit),
                                            std::nullopt, request.cancel);
                                        return downloaded ? verify_file(file, list) : downloaded;
                                    });
        !fetched) {
        return Fail{fetched.error()};
    }
    return read_file_tree(file, list_limits(request));
}

// The kept objects that hold wanted contents.
LocalContents kept_objects(const WantedContents& wanted, const RunScope& scope) {
    const ContentStore store = kept_store(scope);
    LocalContents kept;
    for (const std::string& digest : wanted.digests) {
        if (store.has(digest)) {
            kept.emplace(digest, LocalFile{store.path_of(digest), 0});
        }
    }
    return kept;
}

// What a batch of downloads brings.
enum class Contents { Patches, Objects };

// Downloads what the plan's files lack. Objects go to the kept store once verified; patches to
// the work folder, where assembling verifies what they make. A patch that cannot be had turns
// its file to its object; an object that cannot be had ends the road.
class ContentFetcher {
  public:
    ContentFetcher(const DeltaRequest& request, const FileTree& tree, DeltaPlan& plan)
        : request_(request), tree_(tree), plan_(plan), store_(kept_store(request.options.scope)) {}

    FetchedContents where() const {
        return {[this](const FileTreeEntry& entry) { return store_.path_of(entry.sha256); },
                [this](const FileTreeEntry& entry, const ContentPatch& patch) {
                    return patch_file(entry, patch);
                }};
    }

    // Fetches what every file of the plan downloads.
    Status fetch_all() {
        std::vector<std::size_t> files(plan_.files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i] = i;
        }
        return fetch(files);
    }

    // Fetches what these files of the plan download.
    Status fetch(const std::vector<std::size_t>& files) {
        std::vector<std::size_t> patches, objects, waited;
        for (const std::size_t i : files) {
            const PlannedFile& file = plan_.files[i];
            const std::string& digest = tree_.entries[file.entry].sha256;
            if (file.source == ContentSource::Patch) {
                patches.push_back(i);
            } else if (file.source == ContentSource::Object && !requested_.contains(digest)) {
                requested_.insert(digest);
                const ContentStore::Claim& claim =
                    claims_.emplace(digest, store_.claim(digest)).first->second;
                (claim.mine() ? objects : waited).push_back(i);
            }
        }
        if (!patches.empty()) {
            for (const std::size_t i : download(patches, Contents::Patches)) {
                to_object(i);
                if (requested_.insert(tree_.entries[plan_.files[i].entry].sha256).second) {
                    objects.push_back(i);
                }
            }
        }
        if (!objects.empty() && !download(objects, Contents::Objects).empty()) {
            return Fail{failure_};
        }
        // What this install brought is in the store: the installs waiting for it go on now,
        // before this one waits for what they bring (holding both ways round, two installs that
        // claimed each other's contents would wait for ever).
        for (const std::size_t i : objects) {
            const auto held = claims_.find(tree_.entries[plan_.files[i].entry].sha256);
            if (held != claims_.end() && held->second.mine()) {
                claims_.erase(held);
            }
        }
        // Contents another install was bringing: there now, or brought here after all.
        std::vector<std::size_t> still;
        for (const std::size_t i : waited) {
            const FileTreeEntry& entry = tree_.entries[plan_.files[i].entry];
            claims_.at(entry.sha256).wait();
            if (!object_holds(store_.path_of(entry.sha256), entry)) {
                still.push_back(i);
            }
        }
        if (!still.empty() && !download(still, Contents::Objects).empty()) {
            return Fail{failure_};
        }
        return success();
    }

    // Makes the file come from its object, adding that object's bytes to the plan.
    void to_object(std::size_t i) {
        PlannedFile& file = plan_.files[i];
        const FileTreeEntry& entry = tree_.entries[file.entry];
        plan_.download_bytes += entry.object_size - std::min(file.download, entry.object_size);
        file.source = ContentSource::Object;
        file.download = entry.object_size;
    }

    std::uint64_t received() const { return received_; }

  private:
    fs::path patch_file(const FileTreeEntry& entry, const ContentPatch& patch) const {
        // Named as on the server, whose name says the patch's form.
        return request_.work / "correctifs" /
               fs::path(patch_path(patch.base, entry.sha256, patch.form)).filename();
    }

    // A content to bring: its path on the server, and (its URL still to be chosen) where it goes
    // and its exact size.
    std::pair<std::string, BatchFile> wanted_content(const PlannedFile& file, Contents what) const {
        const FileTreeEntry& entry = tree_.entries[file.entry];
        if (what == Contents::Patches) {
            const ContentPatch& patch = entry.patches[file.patch];
            return {patch_path(patch.base, entry.sha256, patch.form),
                    {{}, patch_file(entry, patch), patch.size}};
        }
        const fs::path object = store_.path_of(entry.sha256);
        return {object_path(entry.sha256),
                {{}, fs::path(object.native() + ".part"), entry.object_size}};
    }

    // An object that arrived: verified, then kept for every install to come.
    Status keep_object(const BatchFile& got, const FileTreeEntry& entry) const {
        if (!object_holds(got.output, entry)) {
            return Fail{"Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie."};
        }
        return store_.keep(entry.sha256, got.output);
    }

    // Downloads the patches or objects of these plan files, in batches, from the mirror or the
    // server; returns those that could not be had (for objects, `failure_` says why).
    std::vector<std::size_t> download(const std::vector<std::size_t>& files, Contents what) {
        std::vector<std::size_t> lacking;
        for (std::size_t start = 0; start < files.size();) {
            if (request_.cancel.requested()) {
                lacking.insert(lacking.end(), files.begin() + start, files.end());
                failure_ = cancelled_text;
                break;
            }
            std::vector<BatchFile> batch;
            std::vector<std::string> paths;
            std::vector<std::size_t> members;
            std::uint64_t bytes = 0;
            while (start < files.size() && batch.size() < batch_files &&
                   (batch.empty() || bytes < batch_bytes)) {
                auto [path, file] = wanted_content(plan_.files[files[start]], what);
                paths.push_back(std::move(path));
                batch.push_back(std::move(file));
                bytes += batch.back().size;
                members.push_back(files[start++]);
            }
            const std::vector<Status> outcomes =
                fetch_distribution_files(paths, [&](const std::vector<std::size_t>& which,
                                                    const std::vector<std::string>& urls) {
                    std::vector<BatchFile> asked;
                    std::vector<std::size_t> asked_members;
                    for (std::size_t k = 0; k < which.size(); ++k) {
                        asked.push_back(batch[which[k]]);
                        asked.back().url = urls[k];
                        asked_members.push_back(members[which[k]]);
                    }
                    return bring(asked, asked_members, what);
                });
            for (std::size_t k = 0; k < members.size(); ++k) {
                if (!outcomes[k]) {
                    lacking.push_back(members[k]);
                    failure_ = "objet " +
                               tree_.entries[plan_.files[members[k]].entry].sha256.substr(0, 12) +
                               " : " + outcomes[k].error();
                }
            }
        }
        return lacking;
    }

    // One curl run over these files; each object that arrived whole is verified and kept, and
    // what failed leaves nothing behind.
    std::vector<Status> bring(const std::vector<BatchFile>& batch,
                              const std::vector<std::size_t>& members, Contents what) {
        std::error_code error;
        for (const BatchFile& file : batch) {
            fs::create_directories(file.output.parent_path(), error);
        }
        const std::uint64_t before = received_;
        const Result<std::vector<Status>> outcomes = download_batch(
            batch,
            [&](std::uint64_t received) {
                received_ = before + received;
                request_.progress(received_, plan_.download_bytes);
            },
            request_.cancel);
        std::vector<Status> brought;
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const FileTreeEntry& entry = tree_.entries[plan_.files[members[k]].entry];
            Status got = outcomes ? (*outcomes)[k] : Status(Fail{outcomes.error()});
            if (got && what == Contents::Objects) {
                got = keep_object(batch[k], entry);
            }
            if (!got) {
                std::error_code ignored;
                fs::remove(batch[k].output, ignored);
            }
            brought.push_back(std::move(got));
        }
        return brought;
    }

    const DeltaRequest& request_;
    const FileTree& tree_;
    DeltaPlan& plan_;
    ContentStore store_;
    std::unordered_map<std::string, ContentStore::Claim> claims_; // let go however the road ends
    std::unordered_set<std::string> requested_;
    std::uint64_t received_ = 0;
    std::string failure_;
};

// The installed copy's files hold the list's contents: their digests are kept by stamp, so that
// the next update does not read them again.
void remember_installed_digests(const FileTree& tree, const fs::path& installed,
                                const RunScope& scope) {
    DigestCache digests(digest_cache_path(scope));
    for (const FileTreeEntry& entry : tree.entries) {
        const std::size_t slash = entry.path.find('/');
        if (entry.kind != FileTreeEntry::Kind::File || slash == std::string::npos) {
            continue;
        }
        if (const std::optional<FileStamp> stamp =
                regular_file_stamp(installed / entry.path.substr(slash + 1));
            stamp && stamp->size == entry.size) {
            digests.remember(*stamp, entry.sha256);
        }
    }
    digests.save();
}

std::string app_text(const AppEntry& entry) {
    return entry.name + " " + entry.version;
}

// Makes the new copy from the list, in the staging folder: a first pass over the whole tree,
// then, for the files whose planned source failed, a pass from their objects.
class Assembler {
  public:
    Assembler(const FileTree& tree, DeltaPlan& plan, ContentFetcher& fetcher,
              const std::string& bundle_id)
        : tree_(tree), plan_(plan), fetcher_(fetcher), bundle_id_(bundle_id) {}

    Result<StagedBundle> operator()(const StagingFolder& staging, const fs::path& copy) {
        const std::string copy_name = copy.filename().native();
        const auto fail = [&](const std::string& why) -> Result<StagedBundle> {
            failure_ = why;
            return Fail{why};
        };
        AssemblyOutcome made = assemble_tree(tree_, plan_, fetcher_.where(), staging.fd.get(),
                                             copy_name, AssemblyPass::whole_tree());
        if (!made.status) {
            return fail("assemblage : " + made.status.error());
        }
        reused_bytes_ = made.reused_bytes;
        if (!made.from_their_objects.empty()) {
            // Local contents that changed since the plan, or patches that gave something else:
            // those files come from their objects.
            for (const std::size_t file : made.from_their_objects) {
                fetcher_.to_object(file);
            }
            if (Status fetched = fetcher_.fetch(made.from_their_objects); !fetched) {
                return fail(fetched.error());
            }
            const AssemblyOutcome again =
                assemble_tree(tree_, plan_, fetcher_.where(), staging.fd.get(), copy_name,
                              AssemblyPass::only(made.from_their_objects));
            if (!again.status) {
                return fail("assemblage : " + again.status.error());
            }
            if (!again.from_their_objects.empty()) {
                return fail("assemblage : contenu différent de son empreinte");
            }
        }
        if (Status finished = finish_tree(tree_, staging.fd.get(), copy_name); !finished) {
            return fail(finished.error());
        }
        return read_staged_bundle(staging, copy, bundle_id_);
    }

    // Why the copy could not be made, when that is what failed.
    const std::optional<std::string>& failure() const { return failure_; }
    // The content bytes taken from the station's own files.
    std::uint64_t reused_bytes() const { return reused_bytes_; }

  private:
    const FileTree& tree_;
    DeltaPlan& plan_;
    ContentFetcher& fetcher_;
    std::string bundle_id_;
    std::optional<std::string> failure_;
    std::uint64_t reused_bytes_ = 0;
};

} // namespace

fs::path kept_objects_dir(const RunScope& scope) {
    return online_cache_dir(scope) / "objets";
}

void drop_stale_objects(const RunScope& scope) {
    kept_store(scope).prune(stale_object_age);
}

DeltaOutcome install_through_file_list(const DeltaRequest& request) {
    const AppEntry& entry = request.entry;
    const FileTree* list = nullptr; // once fetched: the zip road checks its copy against it
    const auto zip_road = [&](const std::string& why) -> DeltaOutcome {
        // A cancelled download ends the install: the zip road would download it again.
        if (request.cancel.requested()) {
            return Result<fs::path>(Fail{cancelled_text});
        }
        log_line("delta : " + app_text(entry) + " : archive entière (" + why + ")");
        return TakeTheZipRoad{why, list ? std::optional(*list) : std::nullopt};
    };
    const Result<FileTree> tree = fetch_file_tree(request);
    if (!tree) {
        return zip_road("liste de fichiers : " + tree.error());
    }
    list = &*tree;
    // The room its bundle takes, counted on until the install ends.
    const std::optional<SpaceReservation> room = SpaceReservation::take(
        destination_folder(request), file_tree_bytes(*tree), free_space_margin);
    if (!room) {
        return zip_road("liste de fichiers : pas la place de " +
                        std::to_string(file_tree_bytes(*tree)) +
                        " octets avec les installations en cours");
    }
    DigestCache digests(digest_cache_path(request.options.scope));
    const WantedContents wanted = wanted_contents(*tree);
    const LocalContents local = find_local_contents(request.station_bundles, wanted, digests);
    digests.save();
    DeltaPlan plan = plan_delta(*tree, local, kept_objects(wanted, request.options.scope));
    if (archive_is_cheaper(plan, entry.online->tree->size, entry.online->archive.size)) {
        return zip_road("le plan apporterait " + std::to_string(plan.download_bytes) +
                        " octets, l'archive en fait " + std::to_string(entry.online->archive.size));
    }
    const std::uint64_t planned = plan.download_bytes;
    ContentFetcher fetcher(request, *tree, plan);
    if (Status fetched = fetcher.fetch_all(); !fetched) {
        return zip_road(fetched.error());
    }
    if (request.cancel.requested()) {
        return zip_road(cancelled_text);
    }
    request.downloaded();

    Assembler assemble(*tree, plan, fetcher, entry.bundle_id);
    Result<fs::path> installed =
        install_staged(std::ref(assemble), {.name = entry.name,
                                            .bundle_id = entry.bundle_id,
                                            .installed_path = request.installed_path,
                                            .install_setting = request.install_dir,
                                            .source_text = server_url(entry.online->tree->path),
                                            .close_first = false,
                                            .options = request.options,
                                            .change = request.change,
                                            .ahead = request.ahead,
                                            .list_file = request.work / file_tree_file_name});
    if (!installed && assemble.failure()) {
        return zip_road(*assemble.failure());
    }
    if (installed) {
        // What the station gave is what was taken from it, not what the plan hoped for.
        log_line("delta : " + app_text(entry) + " : " + std::to_string(planned) +
                 " octets prévus, " + std::to_string(fetcher.received()) + " reçus, " +
                 std::to_string(assemble.reused_bytes()) + " repris sur ce Mac");
        remember_installed_digests(*tree, *installed, request.options.scope);
        drop_stale_objects(request.options.scope);
    }
    return installed;
}

} // namespace morvane
