#pragma once

#include <filesystem>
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

// The items of a folder tree, named relative to its parent (a bundle keeps its own name on top).
std::vector<ZipItem> zip_items_of(const fs::path& folder);

} // namespace morvane::testing
