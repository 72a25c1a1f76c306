#pragma once

#include "base/files.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

// Work inside a folder held open: each name is looked up in that folder, once, and never
// followed when it is a link. A folder whose path others may change between two steps (a shared
// install folder, a user's folder met by the superuser) is then always the one that was opened.
namespace morvane {

namespace fs = std::filesystem;

// Opens a folder for work inside it; a link at its last name is refused.
Result<Descriptor> open_folder(const fs::path& path);

// Opens the folder `name` of the open folder `folder`; a link there is refused.
Result<Descriptor> open_folder_at(int folder, const std::string& name);

// What `name` in the open folder is (a link is not followed); nothing when there is nothing.
std::optional<struct stat> status_at(int folder, const std::string& name);

// Whether both descriptors (or a descriptor and a status) are of one file.
bool same_file(const struct stat& a, const struct stat& b);
bool same_file(int a, int b);

// Removes `name` from the open folder and, for a folder, everything in it, never following a
// link, with two descriptors whatever the depth; a folder of the tree moved elsewhere while it
// is walked ends the walk (ESTALE). Returns 0, or the system's error number of the first
// removal that failed.
int remove_tree_at(int folder, const std::string& name);

} // namespace morvane
