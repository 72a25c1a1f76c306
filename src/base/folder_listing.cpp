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

namespace {

// A stream of the open folder's entries, from the beginning; none when it cannot be had.
DIR* stream_of(int folder) {
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return nullptr;
    }
    DIR* directory = ::fdopendir(own);
    if (!directory) {
        ::close(own);
        return nullptr;
    }
    // The duplicate shares its offset with the caller's descriptor: start from the beginning.
    ::rewinddir(directory);
    return directory;
}

} // namespace

std::vector<std::string> list_folder_at(int folder) {
    DIR* directory = stream_of(folder);
    if (!directory) {
        return {};
    }
    OpenFolder open_folder(directory);
    return open_folder.list();
}

std::size_t visit_folder_at(int folder, const std::function<bool(const std::string& name)>& visit) {
    DIR* directory = stream_of(folder);
    if (!directory) {
        return 0;
    }
    OpenFolder open_folder(directory);
    return open_folder.visit(visit);
}

void OpenFolder::Closer::operator()(DIR* directory) const {
    ::closedir(directory);
}

OpenFolder::OpenFolder(const fs::path& folder)
    : path_(folder), directory_(::opendir(folder.c_str())) {}

OpenFolder::OpenFolder(DIR* directory) : directory_(directory) {}

std::vector<std::string> OpenFolder::list() {
    std::vector<std::string> names;
    visit([&names](const std::string& name) {
        names.push_back(name);
        return true;
    });
    return names;
}

std::size_t OpenFolder::visit(const std::function<bool(const std::string& name)>& each) {
    std::size_t visited = 0;
    if (!directory_) {
        return visited;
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
        if (is_dot_or_dot_dot(entry->d_name)) {
            continue;
        }
        ++visited;
        if (!each(entry->d_name)) {
            break;
        }
    }
    return visited;
}

std::optional<FileStamp> OpenFolder::regular_file_stamp(const char* relative) const {
    if (!directory_) {
        return std::nullopt;
    }
    return regular_file_stamp_at(::dirfd(directory_.get()), relative);
}

} // namespace morvane
