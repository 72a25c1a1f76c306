#pragma once

#include "base/files.h"

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// The names of the entries lying directly inside a folder, in the order the system lists them,
// without "." and "..". Empty when the folder cannot be opened. A read of the listing that fails
// (a network volume that hiccups) does not end it: the read is tried again, and only a run of
// failures at the same place ends the listing, with the entries read until then.
std::vector<std::string> list_folder(const fs::path& folder);

// The same for a folder held open (the descriptor stays the caller's).
std::vector<std::string> list_folder_at(int folder);

// Calls `visit` with each entry's name of a folder held open as the listing reads it (without "."
// and ".."), until `visit` answers false or the listing ends, with the same retries: a folder of
// any size costs no more memory than one name, and the entries visited may be removed as they
// are. Returns how many names were visited.
std::size_t visit_folder_at(int folder, const std::function<bool(const std::string& name)>& visit);

// A folder held open to be listed and looked into: the folder's own path is walked once, not once
// per entry (the scans look at hundreds of entries every few seconds).
class OpenFolder {
  public:
    // A folder that cannot be opened lists nothing and holds nothing.
    explicit OpenFolder(const fs::path& folder);
    // Takes over a folder stream already open.
    explicit OpenFolder(DIR* directory);

    const fs::path& path() const { return path_; }

    // The names of its entries, as list_folder gives them. Once only.
    std::vector<std::string> list();

    // The stamp of the regular file at `relative` inside the folder (links followed).
    std::optional<FileStamp> regular_file_stamp(const char* relative) const;

    // Calls `each` with each name as it is read, as visit_folder_at does. Once only.
    std::size_t visit(const std::function<bool(const std::string& name)>& each);

  private:
    struct Closer {
        void operator()(DIR* directory) const;
    };
    fs::path path_;
    std::unique_ptr<DIR, Closer> directory_;
};

} // namespace morvane
