#pragma once

#include "base/result.h"
#include "base/system_errors.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace morvane {

namespace fs = std::filesystem;

// Closes a file descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Writes every byte, going on after interrupted and short writes. Returns 0, or the error number
// of the write that failed (EIO for a write that wrote nothing). Calls only write(2), so that a
// signal handler may use it.
int write_all(int fd, std::string_view bytes);

// The whole content of a file, or the operating system's text.
Result<std::string> read_file(const fs::path& path);

// The whole content of a regular file: anything else (a folder, a FIFO that would block the
// reader, a device) is refused without being read.
Result<std::string> read_regular_file(const fs::path& path);

// What tells one version of a file from another without reading it: the file's identity (device,
// inode) and its size, modification and change times. A file rewritten, touched, or replaced by a
// copy (even one with the same size and modification time: its inode and change time differ)
// gets another stamp; only a rewrite within one tick of the file system's clock can keep it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0; // since the Unix epoch
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a status describes.
FileStamp stamp_of(const struct stat& info);

// The stamp of a regular file (links followed); nothing for anything else or a failed status.
std::optional<FileStamp> regular_file_stamp(const fs::path& path);
// The same for a path relative to an open folder.
std::optional<FileStamp> regular_file_stamp_at(int folder, const char* relative);

// A regular file opened for reading, and its stamp when it was opened.
struct OpenedFile {
    Descriptor fd;
    FileStamp stamp;
};

// Opens a regular file for reading. A FIFO is refused at once rather than waited for, as is
// anything else that is not a regular file; with `follow_link` false, so is a link at the path.
// The operating system's text on failure.
Result<OpenedFile> open_regular_file(const fs::path& path, bool follow_link = true);
// The same for a name in an open folder; a link there is refused.
Result<OpenedFile> open_regular_file_at(int folder, const std::string& name);

// A regular file's content and the stamp of the very file that was read.
struct FileContent {
    std::string bytes;
    FileStamp stamp;
};

// As read_regular_file, for a file that can be no larger than `max_size` bytes: a larger one is
// refused, before reading when its size says so, else as soon as the read passes the bound.
Result<FileContent> read_small_regular_file(const fs::path& path, std::uint64_t max_size);

// The same, telling a larger file apart from a failure: nothing is given for a file larger than
// `max_size` bytes, which is never read past the bound.
Result<std::optional<std::string>> read_regular_file_at_most(const fs::path& path,
                                                             std::uint64_t max_size);

// What is left to read of an open file, or nothing once it passes `max_size` bytes (never more
// than one byte past the bound is read).
Result<std::optional<std::string>> read_open_file_at_most(int fd, std::uint64_t max_size);

// A regular file's content mapped read-only into memory, for contents too large to copy (a
// patch's base, a downloaded object). The mapping stays valid while the object lives, even once
// the file is renamed or removed.
class MappedFile {
  public:
    static Result<MappedFile> open(const fs::path& path, bool follow_link = true);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    std::string_view bytes() const { return {data_, size_}; }
    const FileStamp& stamp() const { return stamp_; }

  private:
    MappedFile() = default;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    FileStamp stamp_;
};

// Removes a file, or a folder and everything in it (links are removed, not followed); what
// cannot be removed is left. For the launcher's own work folders, which nobody else writes in.
void remove_quietly(const fs::path& path);

// Replaces the file's content as a whole: the bytes go to a new file in the same folder, which
// is then renamed over the old one, so a crash or a full disk never leaves half a file behind.
// The new file gets mode 0666 minus the umask, or `mode` when given.
Status write_file_replacing(const fs::path& path, std::string_view bytes,
                            std::optional<unsigned> mode = std::nullopt);

} // namespace morvane
