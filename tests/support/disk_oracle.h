#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// What lies below some folders: for each path, its type, size, SHA-256 and link target. Two
// records taken before and after an operation show exactly what it changed on disk.
struct DiskRecord {
    std::map<std::string, std::string> entries; // path → "type size sha256 → target"
    bool operator==(const DiskRecord&) const = default;
};

DiskRecord record_disk(const std::vector<fs::path>& roots);

// The differences, one line each ("+ path", "- path", "~ path"); empty when identical.
std::string disk_changes(const DiskRecord& before, const DiskRecord& after);

// The folders a launcher operation may touch for the test's HOME and system root, plus a canary
// folder that nothing may ever change.
std::vector<fs::path> watched_folders(const fs::path& install_dir, const fs::path& canary);

} // namespace morvane::testing
