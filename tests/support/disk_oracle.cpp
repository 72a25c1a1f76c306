/*
 * Turns the state of a disk into comparable text. record_disk walks each root and stores one
 * description per path in an ordered map; describe builds that text from the entry's kind and, for
 * a regular file, its content. disk_changes then compares two such maps key by key without
 * touching the disk, so the first record must be taken before the operation under test.
 */
#include "support/disk_oracle.h"

#include "app/paths.h"
#include "base/system_folders.h"
#include "install/app_lock.h"
#include "support/isolated_test.h"
#include "support/signing.h"

#include <sstream>

namespace morvane::testing {
namespace {

// The status is read without following links, so a link to a folder is recorded by its target and
// a dangling one still has a description. A regular file holding 5 bytes gives "file 5 " and then
// its digest, so a rewrite of the same length still shows.
std::string describe(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    if (fs::is_symlink(status)) {
        return "link → " + fs::read_symlink(entry.path(), error).native();
    }
    if (fs::is_directory(status)) {
        return "folder";
    }
    if (fs::is_regular_file(status)) {
        const std::string content = read_text(entry.path());
        return "file " + std::to_string(content.size()) + " " + sha256_hex(content);
    }
    return "other";
}

} // namespace

DiskRecord record_disk(const std::vector<fs::path>& roots) {
    DiskRecord record;
    for (const fs::path& root : roots) {
        std::error_code error;
        // A root that is itself a broken link counts as present here, because its own status is
        // asked for, not its target's.
        if (!fs::exists(fs::symlink_status(root, error))) {
            record.entries[root.native()] = "absent";
            continue;
        }
        // The walk below yields only what the root contains, so the root needs its own entry.
        record.entries[root.native()] = describe(fs::directory_entry(root));
        for (auto it = fs::recursive_directory_iterator(root, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // The apps' lock files stay once a task has held them: no change of the station.
            if (it->path().filename() == locks_folder_name ||
                it->path().parent_path().filename() == locks_folder_name) {
                // Skips the locks folder and its direct children only; the walk still descends, so
                // anything deeper would be recorded.
                continue;
            }
            record.entries[it->path().native()] = describe(*it);
        }
    }
    return record;
}

// A root created between the records shows as "~ root (absent → folder)", not as "+", since both
// maps hold its key. Removals and changes come first, then additions, each group in path order.
std::string disk_changes(const DiskRecord& before, const DiskRecord& after) {
    std::ostringstream changes;
    for (const auto& [path, what] : before.entries) {
        const auto found = after.entries.find(path);
        if (found == after.entries.end()) {
            changes << "- " << path << "\n";
        } else if (found->second != what) {
            changes << "~ " << path << " (" << what << " → " << found->second << ")\n";
        }
    }
    for (const auto& [path, what] : after.entries) {
        if (!before.entries.count(path)) {
            changes << "+ " << path << "\n";
        }
    }
    return changes.str();
}

std::vector<fs::path> watched_folders(const fs::path& install_dir, const fs::path& canary) {
    return {install_dir,
            default_install_dir(),
            personal_suite_dir(),
            applications_dir(),
            home_applications_dir(),
            trash_dir(RunScope::user()),
            cache_dir(RunScope::user()),
            canary};
}

} // namespace morvane::testing
