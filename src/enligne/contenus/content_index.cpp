/*
 * Finds which wanted contents the station's bundles already hold, reading as few files as it can.
 * A search walks each bundle, drops files whose size no wanted content has, then asks the digest
 * cache by stamp and hashes only on a miss. New digests go into the cache in memory; they reach
 * the disk only when the caller saves it after the search.
 */
#include "enligne/contenus/content_index.h"

#include "app/paths.h"
#include "enligne/contenus/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// A suite of twenty apps holds some hundred thousand files at most.
constexpr std::size_t most_kept_digests = 400000;
constexpr std::uint64_t largest_cache_file = 64u << 20;

// The fields are joined without whitespace because the saved file is split on it. The colons keep
// neighbours apart: device 1, inode 23 gives "1:23:…", device 12, inode 3 gives "12:3:…".
std::string key_of(const FileStamp& stamp) {
    return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + ":" +
           std::to_string(stamp.size) + ":" + std::to_string(stamp.modified_ns) + ":" +
           std::to_string(stamp.changed_ns);
}

} // namespace

// An unreadable or oversized file leaves the cache empty, and loading does not set `changed_`, so
// a run that learns nothing writes nothing.
DigestCache::DigestCache(fs::path file) : file_(std::move(file)) {
    const Result<std::optional<std::string>> text =
        read_regular_file_at_most(file_, largest_cache_file);
    if (!text || !*text) {
        return;
    }
    std::istringstream lines(**text);
    std::string key, digest;
    while (lines >> key >> digest && digests_.size() < most_kept_digests) {
        // A pair whose second word is no digest is dropped alone; the pairs after it are still
        // read.
        if (is_sha256_hex(digest)) {
            digests_.emplace(key, digest);
        }
    }
}

std::optional<std::string> DigestCache::find(const FileStamp& stamp) const {
    const auto found = digests_.find(key_of(stamp));
    if (found == digests_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void DigestCache::remember(const FileStamp& stamp, const std::string& sha256) {
    // Emptied before the insertion, so the count never passes the bound: with 400000 held, the
    // next call leaves one entry.
    if (digests_.size() >= most_kept_digests) {
        digests_.clear(); // a station that changed this much starts over
    }
    digests_.insert_or_assign(key_of(stamp), sha256);
    changed_ = true;
}

Status DigestCache::save() const {
    if (!changed_) {
        return success();
    }
    std::string text;
    for (const auto& [key, digest] : digests_) {
        text += key + " " + digest + "\n";
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    return write_file_replacing(file_, text);
}

fs::path digest_cache_path(const RunScope& scope) {
    return online_cache_dir(scope) / "empreintes.txt";
}

// Reads from the descriptor's current position to its end, so the caller passes one still at the
// start.
std::optional<std::string> file_digest(int fd) {
    Sha256 digest;
    std::vector<char> block(1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return digest.hex();
        }
        digest.add({block.data(), static_cast<std::size_t>(got)});
    }
}

LocalContents find_local_contents(const std::vector<fs::path>& bundles,
                                  const WantedContents& wanted, DigestCache& cache) {
    LocalContents found;
    for (const fs::path& bundle : bundles) {
        std::error_code error;
        // An error ends the walk of this bundle only: what it gave is kept and the next bundle is
        // still searched.
        for (fs::recursive_directory_iterator walk(bundle, error), end; !error && walk != end;
             walk.increment(error)) {
            struct stat info {};
            if (::lstat(walk->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                !wanted.sizes.contains(static_cast<std::uint64_t>(info.st_size))) {
                continue;
            }
            Result<OpenedFile> opened = open_regular_file(walk->path(), false);
            if (!opened) {
                continue;
            }
            std::optional<std::string> digest = cache.find(opened->stamp);
            if (!digest) {
                digest = file_digest(opened->fd.get());
                if (!digest) {
                    continue;
                }
                // Kept even when the digest is not wanted, so that an unchanged file of the same
                // size is not hashed again next time.
                cache.remember(opened->stamp, *digest);
            }
            // The first file found for a content stays; later copies are passed over.
            if (wanted.digests.contains(*digest) && !found.contains(*digest)) {
                found.emplace(*digest, LocalFile{walk->path(), opened->stamp.size});
            }
        }
    }
    return found;
}

} // namespace morvane
