/*
 * Stores archive parts as files named by digest, in one folder per bundle. keep_part moves a part
 * in, kept_part finds it again, and drop_stale_parts clears out whatever the current manifest does
 * not list. File system errors are not reported: they end as a part not kept or not found, or as a
 * leftover.
 */
#include "enligne/kept_parts.h"

#include "app/paths.h"
#include "enligne/contenus/sha256.h"
#include "enligne/server.h"

#include <set>
#include <string>
#include <system_error>

namespace morvane {

fs::path kept_parts_dir(std::string_view bundle_id, const RunScope& scope) {
    return online_cache_dir(scope) / "parties" / std::string(bundle_id);
}

void drop_stale_parts(const fs::path& folder, const FileManifest& archive) {
    std::set<std::string> wanted;
    for (const FileManifest& part : archive.parts) {
        wanted.insert(part.sha256);
    }
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        if (!wanted.contains(listing->path().filename().native())) {
            // A separate error code, so that one entry that cannot be removed does not stop the
            // walk.
            std::error_code ignored;
            fs::remove_all(listing->path(), ignored);
        }
    }
}

std::optional<fs::path> kept_part(const fs::path& folder, const FileManifest& part) {
    // Checked before the digest becomes a file name, as other text could hold separators and lead
    // elsewhere.
    if (!is_sha256_hex(part.sha256)) {
        return std::nullopt;
    }
    const fs::path file = folder / part.sha256;
    std::error_code error;
    // The link itself is examined, not its target, so a symbolic link is never taken for a part.
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
        return std::nullopt;
    }
    return file;
}

void keep_part(const fs::path& folder, const fs::path& file, const FileManifest& part) {
    std::error_code error;
    if (is_sha256_hex(part.sha256)) {
        fs::create_directories(folder, error);
        if (!error) {
            fs::rename(file, folder / part.sha256, error);
            if (!error) {
                return;
            }
        }
    }
    fs::remove(file, error);
}

} // namespace morvane
