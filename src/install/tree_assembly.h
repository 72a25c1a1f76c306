#pragma once

#include "base/result.h"
#include "enligne/contenus/delta_plan.h"
#include "enligne/contenus/file_tree.h"
#include "install/tree_check.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Makes a bundle from its file list in the staging folder: folders and links as the list says,
// each file from the source its plan names (a clone or copy of a file of the station, an object
// decompressed, a patch applied to an older content), every file verified by its digest once
// written, nothing ever written through a link.
namespace morvane {

namespace fs = std::filesystem;

// Where the downloaded objects and patches of the plan's files are, once fetched.
struct FetchedContents {
    std::function<fs::path(const FileTreeEntry&)> object;
    std::function<fs::path(const FileTreeEntry&, const ContentPatch&)> patch;
};

// What became of one file: made from its planned source, or to come from its object (a local
// file changed since the plan, a patch that does not give its content).
enum class FileMade { Made, FromItsObject };

// Which files a pass makes: the whole tree (folders, links and every file), or only some files
// of a tree made before, those the first pass sent to their objects.
struct AssemblyPass {
    bool whole = true;
    std::vector<std::size_t> files; // indexes in the plan's files, when not whole
    static AssemblyPass whole_tree() { return {}; }
    static AssemblyPass only(std::vector<std::size_t> files) { return {false, std::move(files)}; }
};

// What assembling gave: the files to be made from their objects, the content bytes actually taken
// from the station's own files, and a failure that ends the road (the disk is full…).
struct AssemblyOutcome {
    std::vector<std::size_t> from_their_objects; // indexes in the plan's files
    std::uint64_t reused_bytes = 0;
    Status status = success();
};

// Assembles the tree as `copy_name` in the open staging folder (the list's top folder under the
// copy's name), in the order of the list, every folder reached from the staging folder's
// descriptor; the files sent to their objects are left out, for a second pass that makes only
// them.
AssemblyOutcome assemble_tree(const FileTree& tree, const DeltaPlan& plan,
                              const FetchedContents& fetched, int staging_folder,
                              const std::string& copy_name, const AssemblyPass& pass);

} // namespace morvane
