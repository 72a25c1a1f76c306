#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// The names of the entries lying directly inside a folder, in the order the system lists them,
// without "." and "..". Empty when the folder cannot be opened. A read of the listing that fails
// (a network volume that hiccups) does not end it: the read is tried again, and only a run of
// failures at the same place ends the listing, with the entries read until then.
std::vector<std::string> list_folder(const fs::path& folder);

} // namespace morvane
