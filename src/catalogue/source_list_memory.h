#pragma once

#include "base/files.h"
#include "catalogue/app_entry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// The list the last refresh built from a source folder, with the folder's catalogue.json as it
// was then. A refresh that meets the folder's bundles as the one before met them (the bundle
// readings tell) and a catalogue.json with the same settled stamp gives that list again without
// building it: the same entries, in the same order.
struct SourceListMemory {
    // The scan of the source folder's readings the list stands for; none until a list is built,
    // and while catalogue.json is too young to be trusted.
    std::optional<std::uint64_t> scan;
    fs::path folder;
    std::optional<FileStamp> catalogue; // none when it was not a regular file
    std::vector<AppEntry> entries;
};

} // namespace morvane
