#include "install/delta_road.h"

#include "app/log.h"
#include "base/files.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "enligne/archive_check.h"
#include "enligne/batch_download.h"
#include "enligne/content_index.h"
#include "enligne/delta_plan.h"
#include "enligne/file_tree.h"
#include "enligne/server.h"
#include "enligne/sha256.h"
#include "enligne/verify.h"
#include "enligne/zstd_codec.h"
#include "install/install_pipeline.h"
#include "install/tree_assembly.h"
#include "install/zip_road.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

namespace morvane {
namespace {

// A list whose manifest gives no size: a bundle of a hundred thousand items lists in about
// 2 MiB once compressed.
constexpr std::uint64_t unannounced_list_limit = 16u << 20;
// One curl run brings this many files at most.
constexpr std::size_t batch_files = 200;
constexpr std::uint64_t batch_bytes = 32u << 20;
constexpr auto stale_object_age = std::chrono::hours(24);

// The contents that installs of this run are downloading: another install that needs one waits
// for it rather than downloading it again ("Tout mettre à jour" brings a shared framework once).
class ObjectFetches {
  public:
    static ObjectFetches& shared() {
        static ObjectFetches fetches;
        return fetches;
    }
    // True when the caller is now the one to download it.
    bool claim(const std::string& digest) {
        std::lock_guard guard(lock_);
        return fetching_.insert(digest).second;
    }
    void release(const std::string& digest) {
        {
            std::lock_guard guard(lock_);
            fetching_.erase(digest);
        }
        done_.notify_all();
    }
    void wait(const std::string& digest) {
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return !fetching_.contains(digest); });
    }

  private:
    std::mutex lock_;
    std::condition_variable done_;
    std::unordered_set<std::string> fetching_;
};

// The claims of one install, released however it ends.
class Claims {
  public:
    ~Claims() {
        for (const std::string& digest : held_) {
            ObjectFetches::shared().release(digest);
        }
    }
    bool take(const std::string& digest) {
        if (!ObjectFetches::shared().claim(digest)) {
            return false;
        }
        held_.push_back(digest);
        return true;
    }

  private:
    std::vector<std::string> held_;
};

fs::path kept_object(const std::string& digest) {
    return kept_objects_dir() / (digest + ".zst");
}

// Whether a compressed object holds the file's content.
bool object_holds(const fs::path& object, const FileTreeEntry& file) {
    const Result<MappedFile> bytes = MappedFile::open(object, false);
    if (!bytes) {
        return false;
    }
    Sha256 digest;
    const Status read = zstd_decompress(bytes->bytes(), file.size, [&](std::string_view part) {
        digest.add(part);
        return success();
    });
    return read && digest.hex() == file.sha256;
}

Result<FileTree> fetch_file_tree(const DeltaRequest& request) {
    const FileManifest& list = *request.entry.online->tree;
    const fs::path file = request.work / "arbre.json.zst";
    if (Status downloaded =
            curl_download(server_url(list.path), file, download_limit(list, unannounced_list_limit),
                          std::nullopt, request.cancel);
        !downloaded) {
        return Fail{downloaded.error()};
    }
    if (Status verified = verify_file(file, list); !verified) {
        return Fail{verified.error()};
    }
    return read_file_tree(file, unpacked_bytes_limit(request.entry.online->archive.size));
}

// The kept objects that hold wanted contents.
LocalContents kept_objects(const WantedContents& wanted) {
    LocalContents kept;
    for (const std::string& name : list_folder(kept_objects_dir())) {
        const std::string digest = name.substr(0, name.find('.'));
        if (name == digest + ".zst" && wanted.digests.contains(digest)) {
            kept.emplace(digest, LocalFile{kept_objects_dir() / name, 0});
        }
    }
    return kept;
}

// Downloads what the plan's files lack. Objects go to the kept store once verified; patches to
// the work folder, where assembling verifies what they make. A patch that cannot be had turns
// its file to its object; an object that cannot be had ends the road.
class ContentFetcher {
  public:
    ContentFetcher(const DeltaRequest& request, const FileTree& tree, DeltaPlan& plan)
        : request_(request), tree_(tree), plan_(plan) {}

    FetchedContents where() const {
        return {[](const FileTreeEntry& entry) { return kept_object(entry.sha256); },
                [this](const FileTreeEntry& entry, const ContentPatch& patch) {
                    return patch_file(entry, patch);
                }};
    }

    // Fetches every file of the plan that downloads something (or those of `files` only).
    Status fetch(const std::vector<std::size_t>& files = {}) {
        std::vector<std::size_t> wanted = files;
        if (wanted.empty()) {
            for (std::size_t i = 0; i < plan_.files.size(); ++i) {
                wanted.push_back(i);
            }
        }
        std::vector<std::size_t> patches, objects, waited;
        for (const std::size_t i : wanted) {
            const PlannedFile& file = plan_.files[i];
            const std::string& digest = tree_.entries[file.entry].sha256;
            if (file.source == ContentSource::Patch) {
                patches.push_back(i);
            } else if (file.source == ContentSource::Object && !requested_.contains(digest)) {
                requested_.insert(digest);
                (claims_.take(digest) ? objects : waited).push_back(i);
            }
        }
        if (!patches.empty()) {
            std::vector<std::size_t> lacking = download(patches, true);
            for (const std::size_t i : lacking) {
                to_object(i);
                if (requested_.insert(tree_.entries[plan_.files[i].entry].sha256).second) {
                    objects.push_back(i);
                }
            }
        }
        if (!objects.empty() && !download(objects, false).empty()) {
            return Fail{failure_};
        }
        // Contents another install was bringing: there now, or brought here after all.
        std::vector<std::size_t> still;
        for (const std::size_t i : waited) {
            const FileTreeEntry& entry = tree_.entries[plan_.files[i].entry];
            ObjectFetches::shared().wait(entry.sha256);
            if (!object_holds(kept_object(entry.sha256), entry)) {
                still.push_back(i);
            }
        }
        if (!still.empty() && !download(still, false).empty()) {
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
        return request_.work / "correctifs" / (patch.base + "-" + entry.sha256 + ".zst");
    }

    // Downloads the patches or objects of these plan files, in batches; returns those that could
    // not be had (for objects, `failure_` says why).
    std::vector<std::size_t> download(const std::vector<std::size_t>& files, bool patches) {
        std::vector<std::size_t> lacking;
        std::error_code error;
        fs::create_directories(patches ? request_.work / "correctifs" : kept_objects_dir(), error);
        for (std::size_t start = 0; start < files.size();) {
            if (request_.cancel.requested()) {
                lacking.insert(lacking.end(), files.begin() + start, files.end());
                failure_ = cancelled_text;
                break;
            }
            std::vector<BatchFile> batch;
            std::vector<std::size_t> members;
            std::uint64_t bytes = 0;
            while (start < files.size() && batch.size() < batch_files &&
                   (batch.empty() || bytes < batch_bytes)) {
                const PlannedFile& file = plan_.files[files[start]];
                const FileTreeEntry& entry = tree_.entries[file.entry];
                if (patches) {
                    const ContentPatch& patch = entry.patches[file.patch];
                    batch.push_back({server_url(patch_path(patch.base, entry.sha256)),
                                     patch_file(entry, patch), patch.size});
                } else {
                    batch.push_back({server_url(object_path(entry.sha256)),
                                     kept_objects_dir() / (entry.sha256 + ".zst.part"),
                                     entry.object_size});
                }
                bytes += batch.back().size;
                members.push_back(files[start++]);
            }
            const std::uint64_t before = received_;
            const Result<std::vector<Status>> outcomes = download_batch(
                batch,
                [&](std::uint64_t received) {
                    received_ = before + received;
                    request_.progress(received_, plan_.download_bytes);
                },
                request_.cancel);
            for (std::size_t k = 0; k < members.size(); ++k) {
                const FileTreeEntry& entry = tree_.entries[plan_.files[members[k]].entry];
                Status got = outcomes ? (*outcomes)[k] : Status(Fail{outcomes.error()});
                if (got && !patches) {
                    // Verified as it arrives, then kept for every install to come.
                    if (!object_holds(batch[k].output, entry)) {
                        got = Fail{"Fichier téléchargé abîmé (empreinte SHA-256 différente) : "
                                   "réessaie."};
                    } else {
                        fs::rename(batch[k].output, kept_object(entry.sha256), error);
                        if (error) {
                            got = Fail{"Cache : " + error.message()};
                        }
                    }
                }
                if (!got) {
                    std::error_code ignored;
                    fs::remove(batch[k].output, ignored);
                    lacking.push_back(members[k]);
                    failure_ = "objet " + entry.sha256.substr(0, 12) + " : " + got.error();
                }
            }
        }
        return lacking;
    }

    const DeltaRequest& request_;
    const FileTree& tree_;
    DeltaPlan& plan_;
    Claims claims_;
    std::unordered_set<std::string> requested_;
    std::uint64_t received_ = 0;
    std::string failure_;
};

// The installed copy's files hold the list's contents: their digests are kept by stamp, so that
// the next update does not read them again.
void remember_installed_digests(const FileTree& tree, const fs::path& installed) {
    DigestCache digests(digest_cache_path());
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

} // namespace

fs::path kept_objects_dir() {
    return online_cache_dir() / "objets";
}

void drop_stale_objects() {
    const auto now = fs::file_time_type::clock::now();
    for (const std::string& name : list_folder(kept_objects_dir())) {
        std::error_code error;
        const fs::path object = kept_objects_dir() / name;
        const auto written = fs::last_write_time(object, error);
        if (!error && now - written > stale_object_age) {
            fs::remove(object, error);
        }
    }
}

DeltaOutcome install_through_file_list(const DeltaRequest& request) {
    const AppEntry& entry = request.entry;
    const auto zip_road = [&](const std::string& why) {
        // A cancelled download ends the install: the zip road would download it again.
        if (request.cancel.requested()) {
            return DeltaOutcome{Result<fs::path>(Fail{cancelled_text}), ""};
        }
        log_line("delta : " + app_text(entry) + " : archive entière (" + why + ")");
        return DeltaOutcome{std::nullopt, why};
    };
    const Result<FileTree> tree = fetch_file_tree(request);
    if (!tree) {
        return zip_road("liste de fichiers : " + tree.error());
    }
    DigestCache digests(digest_cache_path());
    const WantedContents wanted = wanted_contents(*tree);
    const LocalContents local = find_local_contents(request.station_bundles, wanted, digests);
    digests.save();
    DeltaPlan plan = plan_delta(*tree, local, kept_objects(wanted));
    if (archive_is_cheaper(plan, entry.online->tree->size, entry.online->archive.size)) {
        return zip_road("le plan apporterait " + std::to_string(plan.download_bytes) +
                        " octets, l'archive en fait " + std::to_string(entry.online->archive.size));
    }
    const std::uint64_t planned = plan.download_bytes;
    ContentFetcher fetcher(request, *tree, plan);
    if (Status fetched = fetcher.fetch(); !fetched) {
        return zip_road(fetched.error());
    }
    if (request.cancel.requested()) {
        return zip_road(cancelled_text);
    }
    request.downloaded();

    std::optional<std::string> assembly_failure;
    const Stager assemble = [&](const StagingFolder& staging,
                                const fs::path& copy) -> Result<StagedBundle> {
        const std::string copy_name = copy.filename().native();
        const auto fail = [&](const std::string& why) -> Result<StagedBundle> {
            assembly_failure = why;
            return Fail{why};
        };
        AssemblyOutcome made =
            assemble_tree(*tree, plan, fetcher.where(), staging.fd.get(), copy_name);
        if (!made.status) {
            return fail("assemblage : " + made.status.error());
        }
        if (!made.failed_files.empty()) {
            // Local contents that changed since the plan, or patches that gave something else:
            // those files come from their objects.
            for (const std::size_t file : made.failed_files) {
                fetcher.to_object(file);
            }
            if (Status fetched = fetcher.fetch(made.failed_files); !fetched) {
                return fail(fetched.error());
            }
            const AssemblyOutcome again = assemble_tree(
                *tree, plan, fetcher.where(), staging.fd.get(), copy_name, made.failed_files);
            if (!again.status || !again.failed_files.empty()) {
                return fail("assemblage : " + (again.status ? std::string("contenu différent de "
                                                                          "son empreinte")
                                                            : again.status.error()));
            }
        }
        if (Status finished = finish_tree(*tree, staging.fd.get(), copy_name); !finished) {
            return fail(finished.error());
        }
        return read_staged_bundle(staging, copy, entry.bundle_id);
    };
    Result<fs::path> installed =
        install_staged(assemble, {.name = entry.name,
                                  .bundle_id = entry.bundle_id,
                                  .installed_path = request.installed_path,
                                  .install_setting = request.install_dir,
                                  .source_text = server_url(entry.online->tree->path),
                                  .close_first = false,
                                  .may_relaunch = request.may_relaunch,
                                  .open_app = request.open_app,
                                  .keep_replaced = request.keep_replaced});
    if (!installed && assembly_failure) {
        return zip_road(*assembly_failure);
    }
    if (installed) {
        log_line("delta : " + app_text(entry) + " : " + std::to_string(planned) +
                 " octets prévus, " + std::to_string(fetcher.received()) + " reçus, " +
                 std::to_string(plan.reused_bytes) + " repris sur ce Mac");
        remember_installed_digests(*tree, *installed);
        drop_stale_objects();
    }
    return DeltaOutcome{std::move(installed), ""};
}

} // namespace morvane
