#pragma once

#include "enligne/contenus/content_index.h"
#include "enligne/contenus/file_tree.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

// Where each file of a new version comes from, the cheapest way: a content the station holds, a
// patch from an older content it holds, or the content's object from the server.
namespace morvane {

namespace fs = std::filesystem;

enum class ContentSource {
    Local,     // a file of the station holds it: cloned or copied
    Kept,      // an object kept from an earlier download holds it
    Patch,     // downloaded as a patch from a content of the station (`from`)
    Object,    // downloaded as the content's object
    Duplicate, // another file of the same version holds it: copied from that one once made
};

struct PlannedFile {
    std::size_t entry = 0; // in the tree's entries
    ContentSource source = ContentSource::Object;
    fs::path local_file;        // Local: the station's file that holds the content
    fs::path kept_object;       // Kept: the object kept from an earlier download
    fs::path patch_base;        // Patch: the station's file the patch applies to
    std::size_t patch = 0;      // Patch: which of the entry's patches
    std::size_t duplicate = 0;  // Duplicate: the entry made first
    std::uint64_t download = 0; // bytes to fetch for it
};

struct DeltaPlan {
    std::vector<PlannedFile> files; // every file of the tree, in its order
    std::uint64_t download_bytes = 0;
    std::uint64_t reused_bytes = 0; // content bytes planned to come from the station
};

// The plan for a tree, from the station's contents (`local`) and the objects kept from earlier
// downloads (digest → kept object).
DeltaPlan plan_delta(const FileTree& tree, const LocalContents& local, const LocalContents& kept);

// What a search of the station looks for, for this tree: every file's content and every
// patch's base.
WantedContents wanted_contents(const FileTree& tree);

// Whether the whole archive is the better road: the plan and the file list would bring nearly as
// many bytes (more than 85 % of the archive's), and a single download of them costs less than
// many small ones.
bool archive_is_cheaper(const DeltaPlan& plan, std::uint64_t list_bytes,
                        std::uint64_t archive_bytes);

} // namespace morvane
