#pragma once

#include "app/run_scope.h"
#include "base/files.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Which file contents the station already holds, by SHA-256: in the installed apps of the suite,
// whose files a new version often shares, and in the objects kept from earlier downloads.
namespace morvane {

namespace fs = std::filesystem;

// The digests of the station's files, kept by stamp (device, inode, size, modification and
// change times): a file whose stamp has not changed is not read again. Kept in the cache folder
// between runs, shared by every program of the launcher; a damaged file is read as empty.
class DigestCache {
  public:
    explicit DigestCache(fs::path file);
    std::optional<std::string> find(const FileStamp& stamp) const;
    void remember(const FileStamp& stamp, const std::string& sha256);
    // Writes the cache back (the newest entries, within its bound), when it changed.
    Status save() const;

  private:
    fs::path file_;
    std::unordered_map<std::string, std::string> digests_;
    bool changed_ = false;
};

// The cache file of the digests of the station's files, in the online cache of whose run it is.
fs::path digest_cache_path(const RunScope& scope);

// A file of the station that holds a wanted content.
struct LocalFile {
    fs::path path;
    std::uint64_t size = 0;
};

// Digest → a file that holds it.
using LocalContents = std::unordered_map<std::string, LocalFile>;

// What a search looks for: contents by digest, and the sizes they have (only files of one of
// these sizes are read).
struct WantedContents {
    std::unordered_set<std::string> digests;
    std::unordered_set<std::uint64_t> sizes;
};

// Looks through the bundles (without following links) for files holding wanted contents.
LocalContents find_local_contents(const std::vector<fs::path>& bundles,
                                  const WantedContents& wanted, DigestCache& cache);

// The SHA-256 of a regular file's content, read through a descriptor; nothing for anything else
// or a failed read.
std::optional<std::string> file_digest(int fd);

} // namespace morvane
