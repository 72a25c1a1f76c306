#include "enligne/download.h"

#include "enligne/archive_assembly.h"
#include "enligne/batch_download.h"
#include "enligne/contenus/sha256.h"
#include "enligne/kept_parts.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/transfer_account.h"
#include "enligne/verify.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace morvane {
namespace {

// The most a file of the catalogue that announces no size may weigh: no app archive comes near
// it (zip archives without their 64-bit extension end there too).
constexpr std::uint64_t unannounced_limit = std::uint64_t{4} << 30;

// Passes the count of bytes received on, at most every 100 ms.
class ProgressReport {
  public:
    ProgressReport(const DownloadProgress& progress, std::uint64_t total)
        : progress_(progress), total_(total) {}

    void at(std::uint64_t received) {
        received_ = received;
        const auto now = std::chrono::steady_clock::now();
        if (progress_ && now - last_ >= interval) {
            last_ = now;
            progress_(received_, total_);
        }
    }
    void finish() {
        if (progress_) {
            progress_(received_, total_);
        }
    }

  private:
    static constexpr auto interval = std::chrono::milliseconds(100);
    const DownloadProgress& progress_;
    std::uint64_t total_;
    std::uint64_t received_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// Checks the part that was just added against its manifest.
Status check_part(const ArchiveAssembly& zip, const FileManifest& part) {
    if (Status size = check_size(zip.part_size(), part); !size) {
        return size;
    }
    return check_digest(zip.part_sha256(), part);
}

// Adds the kept copy of the part, when there is one and it is still what its name says (true);
// a copy that is not is dropped, and the part is to be downloaded (false).
Result<bool> add_kept_part(ArchiveAssembly& zip, const FileManifest& part,
                           const fs::path& kept_parts) {
    const std::optional<fs::path> copy =
        kept_parts.empty() ? std::nullopt : kept_part(kept_parts, part);
    if (!copy) {
        return false;
    }
    if (zip.add_file(*copy, download_limit(part, unannounced_limit)) && check_part(zip, part)) {
        return true;
    }
    std::error_code ignored;
    fs::remove(*copy, ignored);
    if (Status restarted = zip.restart_part(); !restarted) {
        return Fail{restarted.error()};
    }
    return false;
}

// Downloads one part from `url` into `file` while adding its bytes to the archive as they
// arrive.
Status download_part_from(const std::string& url, ArchiveAssembly& zip, const FileManifest& part,
                          const fs::path& file, ProgressReport& report,
                          std::uint64_t received_before, const Cancellation& cancel) {
    const std::uint64_t limit = download_limit(part, unannounced_limit);
    const Result<Received> got = download_bounded(
        url, file, limit,
        [&](std::string_view bytes) {
            Status added = zip.add(bytes);
            report.at(received_before + zip.part_size());
            return added;
        },
        std::nullopt, cancel);
    if (!got) {
        return Fail{got.error()};
    }
    if (got->over_limit) {
        return Fail{incomplete_text(got->size, limit)};
    }
    if (Status size = check_size(got->size, part); !size) {
        return size;
    }
    if (got->rewritten || !check_part(zip, part)) {
        // curl may have started the file over without the follower seeing it (a retry after an
        // error page): the part is judged on the file as it is now, read once more.
        if (Status restarted = zip.restart_part(); !restarted) {
            return restarted;
        }
        if (Status added = zip.add_file(file, limit); !added) {
            return added;
        }
    }
    return check_part(zip, part);
}

// The same from the mirror, or the server: a part the mirror gave wrong is taken over.
Status download_part(ArchiveAssembly& zip, const FileManifest& part, const fs::path& file,
                     ProgressReport& report, std::uint64_t received_before,
                     const Cancellation& cancel) {
    bool first = true;
    return fetch_distribution_file(part.path, [&](const std::string& url) -> Status {
        if (!std::exchange(first, false)) {
            if (Status restarted = zip.restart_part(); !restarted) {
                return restarted;
            }
        }
        return download_part_from(url, zip, part, file, report, received_before, cancel);
    });
}

// The parts first…first+count-1 (none with a kept copy, each of an announced size), fetched in
// one curl run, one connection for them all, and added to the archive as they arrive, each
// checked once whole; from the mirror first, then the server, each attempt from the first part
// not added yet. Each part is kept as soon as curl has written it whole (dropped again if it is
// found wrong), however the run ends afterwards. A part found wrong as it arrived is judged again
// on its file as curl left it, as one part's download is: curl may have started it over unseen.
// Returns how many were added: all, or up to a part judged again (the parts after it are then
// taken one at a time, from their kept copies when curl wrote them whole); fails as one part's
// download fails.
Result<std::size_t> download_parts_together(const FileManifest& archive, std::size_t first,
                                            std::size_t count, ArchiveAssembly& zip,
                                            const fs::path& work, const fs::path& kept_parts,
                                            ProgressReport& report, const Cancellation& cancel) {
    std::size_t added = 0;
    const Status fetched = fetch_from_distribution(
        archive.parts[first].path, [&](const DistributionOrigin& origin) -> Status {
            const std::size_t from = first + added;
            std::vector<BatchFile> files;
            BatchFollow follow;
            std::vector<char> begun(count, 0), checked(count, 0), kept(count, 0);
            for (std::size_t i = from; i < first + count; ++i) {
                const FileManifest& part = archive.parts[i];
                files.push_back({origin.url(part.path), work / part_file_name(i + 1), part.size});
                follow.sinks.push_back([&, i](std::string_view bytes) -> Status {
                    const FileManifest& part = archive.parts[i];
                    if (!begun[i - first]) {
                        zip.begin_part();
                        begun[i - first] = 1;
                    }
                    if (Status taken = zip.add(bytes); !taken) {
                        return taken;
                    }
                    report.at(zip.size());
                    if (zip.part_size() == part.size) {
                        if (Status whole = check_part(zip, part); !whole) {
                            return whole;
                        }
                        checked[i - first] = 1;
                    }
                    return success();
                });
            }
            // A part curl has written whole is kept at once, before it is checked: the run may
            // be cut while the parts after it arrive, and a kept part is checked again as it is
            // used.
            follow.written = [&](std::size_t k) {
                if (!kept_parts.empty()) {
                    keep_part(kept_parts, files[k].output, archive.parts[from + k]);
                    kept[from + k - first] = 1;
                }
            };
            const Result<std::vector<Status>> outcomes = download_batch(files, {}, cancel, follow);
            // Where a part's file is now, and what is done with it once it is the archive's.
            const auto file_of = [&](std::size_t i) {
                const std::optional<fs::path> copy =
                    kept[i - first] ? kept_part(kept_parts, archive.parts[i]) : std::nullopt;
                return copy ? *copy : work / part_file_name(i + 1);
            };
            const auto done_with = [&](std::size_t i) {
                if (kept_parts.empty()) {
                    std::error_code ignored;
                    fs::remove(work / part_file_name(i + 1), ignored);
                }
                ++added;
            };
            for (std::size_t i = from; i < first + count && checked[i - first]; ++i) {
                done_with(i);
            }
            if (added == count) {
                return outcomes ? success() : Status(Fail{outcomes.error()});
            }
            // The part the run stopped in goes back out of the archive, whatever comes next.
            const std::size_t failed = first + added;
            if (Status restarted = begun[failed - first] ? zip.restart_part() : success();
                !restarted) {
                return restarted;
            }
            if (!outcomes) {
                return Fail{outcomes.error()};
            }
            const FileManifest& part = archive.parts[failed];
            const Status& outcome = (*outcomes)[failed - from];
            std::error_code error;
            const fs::path file = file_of(failed);
            if (fs::file_size(file, error) != part.size || error) {
                // Not written whole: it failed as one part's download fails.
                return outcome ? Status(Fail{"Téléchargement interrompu."}) : outcome;
            }
            // Whatever the file holds goes back out of the archive when it is not the part.
            zip.begin_part();
            Status whole = zip.add_file(file, part.size);
            if (whole) {
                whole = check_part(zip, part);
            }
            if (!whole) {
                fs::remove(file, error); // wrong, and never kept
                if (Status restarted = zip.restart_part(); !restarted) {
                    return restarted;
                }
                return whole;
            }
            done_with(failed);
            return success(); // the parts after it go on one at a time
        });
    if (!fetched) {
        return Fail{fetched.error()};
    }
    return added;
}

Status download_parts(const FileManifest& archive, const fs::path& work, const fs::path& zip_path,
                      const fs::path& kept_parts, ProgressReport& report,
                      const Cancellation& cancel) {
    Result<std::unique_ptr<ArchiveAssembly>> created = ArchiveAssembly::create(zip_path);
    if (!created) {
        return Fail{created.error()};
    }
    ArchiveAssembly& zip = **created;
    if (!kept_parts.empty()) {
        drop_stale_parts(kept_parts, archive);
    }
    for (std::size_t k = 1; k <= archive.parts.size(); ++k) {
        // The parts from here on that are to be downloaded come in one run, while there are
        // several of them.
        std::size_t together = 0;
        // (Given to the transfer account, curl writes files of its own, which become the parts'
        // only once it has ended: one part at a time keeps what a cut run verified.)
        while (!transfer_account() && k - 1 + together < archive.parts.size() &&
               archive.parts[k - 1 + together].size > 0 &&
               (kept_parts.empty() || !kept_part(kept_parts, archive.parts[k - 1 + together]))) {
            ++together;
        }
        if (together >= 2) {
            const Result<std::size_t> added = download_parts_together(
                archive, k - 1, together, zip, work, kept_parts, report, cancel);
            if (!added) {
                return Fail{added.error()};
            }
            k += *added;
            if (k > archive.parts.size()) {
                break;
            }
        }
        const FileManifest& part = archive.parts[k - 1];
        const std::uint64_t received_before = zip.size();
        zip.begin_part();
        const Result<bool> kept = add_kept_part(zip, part, kept_parts);
        if (!kept) {
            return Fail{kept.error()};
        }
        if (!*kept) {
            const fs::path file = work / part_file_name(k);
            if (Status downloaded = download_part(zip, part, file, report, received_before, cancel);
                !downloaded) {
                return downloaded;
            }
            if (kept_parts.empty()) {
                std::error_code ignored;
                fs::remove(file, ignored);
            } else {
                keep_part(kept_parts, file, part);
            }
        }
        report.at(zip.size());
    }
    if (Status closed = zip.close(); !closed) {
        return closed;
    }
    report.finish();
    if (Status size = check_size(zip.size(), archive); !size) {
        return size;
    }
    return check_digest(zip.sha256(), archive);
}

Status download_whole_from(const std::string& url, const FileManifest& archive, const fs::path& zip,
                           ProgressReport& report, const Cancellation& cancel) {
    Sha256 digest;
    std::uint64_t received = 0;
    const std::uint64_t limit = download_limit(archive, unannounced_limit);
    const Result<Received> got = download_bounded(
        url, zip, limit,
        [&](std::string_view bytes) {
            digest.add(bytes);
            received += bytes.size();
            report.at(received);
            return success();
        },
        std::nullopt, cancel);
    if (!got) {
        return Fail{got.error()};
    }
    if (got->over_limit) {
        return Fail{incomplete_text(got->size, limit)};
    }
    report.finish();
    if (Status size = check_size(got->size, archive); !size) {
        return size;
    }
    if (!got->rewritten && check_digest(digest.hex(), archive)) {
        return success();
    }
    // Started over by curl, perhaps unseen: judged on the file as it is now.
    return verify_file(zip, archive);
}

Status download_whole(const FileManifest& archive, const fs::path& zip, ProgressReport& report,
                      const Cancellation& cancel) {
    return fetch_distribution_file(archive.path, [&](const std::string& url) {
        return download_whole_from(url, archive, zip, report, cancel);
    });
}

} // namespace

std::string part_file_name(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "partie%02zu", number);
    return name;
}

Status download_archive(const FileManifest& archive, const fs::path& work,
                        const DownloadProgress& progress, const fs::path& kept_parts,
                        const Cancellation& cancel) {
    ProgressReport report(progress, archive.size);
    const fs::path zip = work / "app.zip";
    return archive.parts.empty() ? download_whole(archive, zip, report, cancel)
                                 : download_parts(archive, work, zip, kept_parts, report, cancel);
}

} // namespace morvane
