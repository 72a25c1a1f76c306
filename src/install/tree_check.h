#pragma once

#include "base/files.h"
#include "base/result.h"
#include "enligne/contenus/file_tree.h"

#include <string>
#include <vector>

// A copy checked against its file list, through descriptors only, never through a link: what an
// assembly ends with, and what the superuser's privileged part asks of a copy it did not make.
namespace morvane {

// The open folders from the copy down to the folder of the item being made. The list is sorted,
// so that consecutive items mostly share their folders; each folder is opened below the one
// above it, never through a link.
class FolderCursor {
  public:
    explicit FolderCursor(int copy) { open_.push_back({{}, copy}); }
    ~FolderCursor();
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // The folder `parts` (names below the copy); -1 with errno set when it cannot be opened.
    int at(const std::vector<std::string>& parts);

  private:
    struct Open {
        std::string name;
        int fd;
    };
    std::vector<Open> open_;
};

// The names below the list's top folder, split: "Outil.app/Contents/x" gives {"Contents", "x"}.
std::vector<std::string> parts_below_top(const std::string& path);

// A file of the copy, opened from the copy's folder down, never through a link.
Result<OpenedFile> open_in_copy(FolderCursor& folders, const std::string& tree_path);

// Sets the folders' modes once every file is in (a folder without write permission must still
// be filled), and checks that the copy holds exactly what the list says: the same items, of the
// same types, modes and link targets, no other.
Status finish_tree(const FileTree& tree, int staging_folder, const std::string& copy_name);

// The same check of a copy made by another account (an unpacker, the superuser's worker), and
// every file's content read again against its SHA-256: the list is signed, the copy's maker is
// not believed.
Status check_copy_against_list(const FileTree& tree, int staging_folder,
                               const std::string& copy_name);

} // namespace morvane
