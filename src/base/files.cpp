/*
 * Reads, maps, stamps and replaces files through descriptors that close themselves. The
 * regular-file readers go through `open_regular_file`, which checks the type on the opened
 * descriptor, so that what is checked is what is read; the size bound is then held twice, on the
 * stamp and during the read. System errors come back as text made from `errno`, which must be read
 * before another call changes it. Writing goes to a temporary file beside the target, renamed over
 * it once complete.
 */
#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

std::atomic<unsigned> temporary_counter{0};

std::int64_t nanoseconds(const struct timespec& time) {
    // Widened before the multiplication, which would overflow 32 bits: 2 s and 5 ns give
    // 2,000,000,005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The times' field names differ between systems ("st_mtim" on Linux, "st_mtimespec" on macOS).
template <class Status> std::int64_t modified_ns(const Status& info) {
    // It has to be a template: only there is the branch that names the missing field left out
    // instead of failing to compile.
    if constexpr (requires { info.st_mtim; }) {
        return nanoseconds(info.st_mtim);
    } else {
        return nanoseconds(info.st_mtimespec);
    }
}

// The change time also moves when only the mode or the owner changes, and a program cannot set it
// back as it can the modification time.
template <class Status> std::int64_t changed_ns(const Status& info) {
    if constexpr (requires { info.st_ctim; }) {
        return nanoseconds(info.st_ctim);
    } else {
        return nanoseconds(info.st_ctimespec);
    }
}

// With this bound `read_at_most` never answers "too large", so its callers may take the content
// without looking.
constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

Fail too_large(std::uint64_t max_size) {
    return Fail{"fichier trop volumineux (plus de " + std::to_string(max_size) + " octets)"};
}

// What is left to read of an open file, or nothing once it passes `max_size` bytes: no more than
// one byte past the bound is read. `expected` (the size the file had) only sizes the buffer.
Result<std::optional<std::string>> read_at_most(int fd, std::uint64_t max_size,
                                                std::uint64_t expected = 0) {
    std::string content;
    if (expected <= max_size) {
        content.reserve(static_cast<std::size_t>(expected));
    }
    char buffer[64 * 1024];
    for (;;) {
        // Never below zero, as content past the bound is not kept. The one byte more tells a full
        // file from one too long: with a bound of 10, 11 bytes are asked for; 10 come back, then 1
        // is asked for and 0 means the end, while 11 at once is too many.
        const std::uint64_t room = max_size - content.size();
        const std::size_t wanted =
            room >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room) + 1;
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            return std::optional<std::string>(std::move(content));
        }
        // The file may grow while it is read.
        if (static_cast<std::uint64_t>(got) > room) {
            return std::optional<std::string>();
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

// A regular file's content and stamp, or nothing for one larger than `max_size`.
Result<std::optional<FileContent>> read_regular_content(const fs::path& path,
                                                        std::uint64_t max_size) {
    const Result<OpenedFile> opened = open_regular_file(path);
    if (!opened) {
        return Fail{opened.error()};
    }
    // Spares the read when the size already tells; a file that grows past the bound afterwards is
    // caught by `read_at_most`.
    if (opened->stamp.size > max_size) {
        return std::optional<FileContent>();
    }
    Result<std::optional<std::string>> bytes =
        read_at_most(opened->fd.get(), max_size, opened->stamp.size);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    if (!*bytes) {
        return std::optional<FileContent>();
    }
    // The stamp dates from the opening, so it describes the file before the read, not after.
    return std::optional<FileContent>(FileContent{std::move(**bytes), opened->stamp});
}

} // namespace

Result<std::optional<std::string>> read_open_file_at_most(int fd, std::uint64_t max_size) {
    return read_at_most(fd, max_size);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, assigning a descriptor to itself would close the file and keep its
    // number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

// Takes the result of an open as it is, -1 included: `errno` must still be that open's, so nothing
// may come between the two. On failure the descriptor is closed on the way out.
Result<OpenedFile> regular_file_of(Descriptor fd) {
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder gets its own error; pipes, devices and sockets share EINVAL.
        return Fail{system_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
    }
    return OpenedFile{std::move(fd), stamp_of(info)};
}

} // namespace

FileStamp stamp_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), modified_ns(info), changed_ns(info)};
}

Result<OpenedFile> open_regular_file(const fs::path& path, bool follow_link) {
    // O_NONBLOCK keeps the opening of a pipe without a writer from waiting for ever; the type
    // check then refuses it. O_NOFOLLOW concerns the last component only: links among the parent
    // folders are still followed.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    return regular_file_of(Descriptor(::open(path.c_str(), flags)));
}

Result<OpenedFile> open_regular_file_at(int folder, const std::string& name) {
    return regular_file_of(
        Descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)));
}

// Returns 0 or the error number, not -1. A write may take only part of the bytes, so it goes on
// with what is left.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO; // no progress, and no error to say why: the loop would never end
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

Result<std::string> read_file(const fs::path& path) {
    // No check of the type here, unlike `read_regular_file`: a pipe or a device is read until its
    // end, and may block.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    Result<std::optional<std::string>> bytes = read_at_most(fd.get(), no_limit);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    return std::move(**bytes);
}

Result<std::string> read_regular_file(const fs::path& path) {
    Result<FileContent> content = read_small_regular_file(path, no_limit);
    if (!content) {
        return Fail{content.error()};
    }
    return std::move(content->bytes);
}

std::optional<FileStamp> regular_file_stamp(const fs::path& path) {
    // AT_FDCWD makes a relative path start from the current folder.
    return regular_file_stamp_at(AT_FDCWD, path.c_str());
}

std::optional<FileStamp> regular_file_stamp_at(int folder, const char* relative) {
    struct stat info {};
    // Links are followed, so a link to a regular file gives the stamp of its target. A missing
    // file and one of another type both give nothing.
    if (::fstatat(folder, relative, &info, 0) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return stamp_of(info);
}

// A file past the bound is an error here, where `read_regular_file_at_most` answers with an empty
// optional and keeps errors for reads that failed.
Result<FileContent> read_small_regular_file(const fs::path& path, std::uint64_t max_size) {
    Result<std::optional<FileContent>> content = read_regular_content(path, max_size);
    if (!content) {
        return Fail{content.error()};
    }
    if (!*content) {
        return too_large(max_size);
    }
    return std::move(**content);
}

Result<std::optional<std::string>> read_regular_file_at_most(const fs::path& path,
                                                             std::uint64_t max_size) {
    Result<std::optional<FileContent>> content = read_regular_content(path, max_size);
    if (!content) {
        return Fail{content.error()};
    }
    if (!*content) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move((*content)->bytes));
}

// Takes a whole folder with its content; a link is removed itself, not what it points to. A path
// that does not exist is no trouble.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Status write_file_replacing(const fs::path& path, std::string_view bytes,
                            std::optional<unsigned> mode) {
    // In the target's own folder, as a rename cannot cross file systems. The process number and
    // the counter keep writers apart: "a.txt" becomes "a.txt.tmp-412-0", then "a.txt.tmp-412-1".
    // O_EXCL refuses a name already there rather than writing into it.
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter++);
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    // The mode given to `open` is cut by the umask, so an exact one needs `fchmod`; without `mode`
    // the new file has the default rights, not those of the file it replaces. The sync comes
    // before the rename, or a crash could leave the target's name on bytes that never reached the
    // disk.
    const bool written = write_all(fd.get(), bytes) == 0 &&
                         (!mode || ::fchmod(fd.get(), static_cast<mode_t>(*mode)) == 0) &&
                         ::fsync(fd.get()) == 0;
    const int write_error = errno;
    // Closed by hand because the destructor would drop the error; `release` keeps it from closing
    // the same number again.
    const int close_result = ::close(fd.release());
    if (!written || close_result != 0) {
        const int error = written ? errno : write_error;
        ::unlink(temporary.c_str());
        return Fail{system_error_text(error)};
    }
    // Replaces the target in one step: a reader opening `path` finds the old content or the new,
    // never a part. A link at `path` is itself replaced.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Fail{system_error_text(error)};
    }
    return success();
}

Result<MappedFile> MappedFile::open(const fs::path& path, bool follow_link) {
    Result<OpenedFile> opened = open_regular_file(path, follow_link);
    if (!opened) {
        return Fail{opened.error()};
    }
    MappedFile mapped;
    mapped.stamp_ = opened->stamp;
    mapped.size_ = static_cast<std::size_t>(opened->stamp.size);
    // `mmap` refuses a length of 0, so an empty file is a success with no mapping and a null
    // `data_`.
    if (mapped.size_ == 0) {
        return mapped;
    }
    void* data = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, opened->fd.get(), 0);
    if (data == MAP_FAILED) {
        return Fail{system_error_text(errno)};
    }
    // The mapping outlives the descriptor, which is closed on return.
    mapped.data_ = static_cast<const char*>(data);
    return mapped;
}

// The source is left with no data and a size of 0, so its destructor does not unmap what now
// belongs here.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      stamp_(other.stamp_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        this->~MappedFile();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        stamp_ = other.stamp_;
    }
    return *this;
}

MappedFile::~MappedFile() {
    // Null after a move or for an empty file: nothing to unmap then.
    if (data_) {
        ::munmap(const_cast<char*>(data_), size_);
    }
}

} // namespace morvane
