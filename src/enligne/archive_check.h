#pragma once

#include "base/result.h"
#include "enligne/unpacked_bounds.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace morvane {

// What a zip archive holds, once its two tables of names (the local headers in front of each
// entry's data, and the central directory at the end) have been found to tell the same story.
struct ArchiveFigures {
    std::uint64_t archive_bytes = 0;  // the size of the zip file
    std::uint64_t entries = 0;        // entries, the same in both tables
    std::uint64_t paths = 0;          // distinct paths the names make, their folders included
    std::uint64_t declared_bytes = 0; // the sum of the unpacked sizes the entries announce
};

// Reads a zip archive as an unpacker will, and refuses it (with the reason, for the developer)
// unless every reader would see the same entries: local headers that follow each other from
// the first byte to the central directory with no gap, under the same names as in the central
// directory; names that stay inside the folder the archive is unpacked into; no two entries of
// one path and none below a symbolic link of the archive; announced sizes within
// `unpacked_bytes_limit`, none past `largest_unpacked_file`.
Result<ArchiveFigures> inspect_zip(const std::filesystem::path& archive);
Result<ArchiveFigures> inspect_zip_bytes(std::string_view archive);

// Whether `inspect_zip` accepts the archive.
bool archive_stays_inside(const std::filesystem::path& archive);

} // namespace morvane
