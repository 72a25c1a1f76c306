#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

struct ZipItem {
    std::string name; // as stored, "/" separated; a trailing "/" makes a folder
    std::string content;
    int mode = 0644;
};

// A zip archive of exactly these items, names stored unchanged (even hostile ones).
std::string zip_bytes(const std::vector<ZipItem>& items);

// One entry of a zip archive written byte by byte, for archives no tool would make. Its content
// is stored as it is; a mode of type link makes the content the link's target.
struct RawZipEntry {
    std::string name;
    std::string content;
    std::uint32_t mode = 0100644;          // Unix type and permissions, in the central directory
    std::optional<std::string> local_name; // the local header's name, when it differs
    bool in_central = true;                // false: a local header that only it lists
    bool data_descriptor = false;          // crc and sizes after the data, not in the header
    std::optional<std::uint64_t> announced_size; // an unpacked size that lies
    std::string extra;                           // extra fields, in both headers
    std::string local_extra;                     // extra fields in the local header only
};

// The archive of these entries, in order; with `zip64`, every size and offset goes into the
// zip64 fields and records.
std::string raw_zip_bytes(const std::vector<RawZipEntry>& entries, bool zip64 = false);

// Info-ZIP's "xl" extra field declaring, in a local header, the system that made the entry
// (3: Unix) and its external attributes (a Unix mode in their upper half).
std::string local_attributes_field(std::uint8_t system, std::uint32_t mode);

// The items of a folder tree, named relative to its parent (a bundle keeps its own name on top).
std::vector<ZipItem> zip_items_of(const fs::path& folder);

} // namespace morvane::testing
