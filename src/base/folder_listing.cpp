#include "base/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace morvane {
namespace {

// A failed read leaves the listing where it was, so the next read asks for the same entries
// again: a volume that fails that often in a row is not going to answer.
constexpr int max_failed_reads_in_a_row = 3;

bool is_dot_or_dot_dot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

std::vector<std::string> list_folder(const fs::path& folder) {
    return OpenFolder(folder).list();
}

std::vector<std::string> list_folder_at(int folder) {
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return {};
    }
    DIR* directory = ::fdopendir(own);
    if (!directory) {
        ::close(own);
        return {};
    }
    // The duplicate shares its offset with the caller's descriptor: start from the beginning.
    ::rewinddir(directory);
    OpenFolder open_folder(directory);
    return open_folder.list();
}

void OpenFolder::Closer::operator()(DIR* directory) const {
    ::closedir(directory);
}

OpenFolder::OpenFolder(const fs::path& folder)
    : path_(folder), directory_(::opendir(folder.c_str())) {}

OpenFolder::OpenFolder(DIR* directory) : directory_(directory) {}

std::vector<std::string> OpenFolder::list() {
    std::vector<std::string> names;
    if (!directory_) {
        return names;
    }
    int failed_reads = 0;
    while (failed_reads < max_failed_reads_in_a_row) {
        errno = 0;
        const dirent* entry = ::readdir(directory_.get());
        if (!entry) {
            if (errno == 0) {
                break; // the end of the folder
            }
            ++failed_reads;
            continue;
        }
        failed_reads = 0;
        if (!is_dot_or_dot_dot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

std::optional<FileStamp> OpenFolder::regular_file_stamp(const char* relative) const {
    if (!directory_) {
        return std::nullopt;
    }
    return regular_file_stamp_at(::dirfd(directory_.get()), relative);
}

} // namespace morvane
