#pragma once

#include "base/result.h"
#include "enligne/delta_plan.h"
#include "enligne/file_tree.h"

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

// What assembling gave: the files that could not be made from their planned source (a local
// file changed since the plan, a patch that does not give its content), to be made from their
// objects, and a failure that ends the road (the disk is full…).
struct AssemblyOutcome {
    std::vector<std::size_t> failed_files; // indexes in the plan's files
    Status status;
};

// Assembles the tree as `copy_name` in the open staging folder (the list's top folder under the
// copy's name), in the order of the list, every folder reached from the staging folder's
// descriptor; files of `failed_files` are left out, for a second pass. `only` (when not empty)
// limits the pass to those plan files, the rest of the tree being already made.
AssemblyOutcome assemble_tree(const FileTree& tree, const DeltaPlan& plan,
                              const FetchedContents& fetched, int staging_folder,
                              const std::string& copy_name,
                              const std::vector<std::size_t>& only = {});

// Sets the folders' modes once every file is in (a folder without write permission must still
// be filled), and checks that the copy holds exactly what the list says: the same items, of the
// same types, modes and link targets, no other. Through descriptors only, as the assembly.
Status finish_tree(const FileTree& tree, int staging_folder, const std::string& copy_name);

} // namespace morvane
