/*
 * Writes files only where their bytes differ from what is on disk, and copies ranges out of larger
 * files. A file already made on disk is compared block by block with its destination, then renamed
 * over it or deleted; bytes in memory are compared with the destination read whole. In both cases
 * true means the destination was written and false that it already matched, while a failure is
 * reported apart.
 */
#include "publier/published_files.h"

#include "base/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane::publier {
namespace {

// Together with the process id, keeps names distinct between threads and between successive calls
// for the same destination.
std::atomic<unsigned> temporary_counter{0};

// Reads up to `size` bytes, fewer only at the end of the file; -1 on error.
ssize_t read_full(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        // An interrupted read has transferred nothing, so it is tried again from the same
        // position.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

// For "d/a.zip" in process 412, the first name is "d/.a.zip.tmp-412-0". Staying in the same folder
// keeps the later rename within one file system, which rename requires.
fs::path temporary_beside(const fs::path& destination) {
    return destination.parent_path() /
           ("." + destination.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(temporary_counter++));
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    Descriptor first(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor second(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat first_info {
    }, second_info{};
    // A missing destination ends here with false, so a first publication goes on to the rename.
    // Unequal sizes are settled without reading any contents.
    if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &first_info) != 0 ||
        ::fstat(second.get(), &second_info) != 0 || !S_ISREG(first_info.st_mode) ||
        !S_ISREG(second_info.st_mode) || first_info.st_size != second_info.st_size) {
        return false;
    }
    std::vector<char> left(1 << 20), right(1 << 20);
    for (;;) {
        // Full blocks matter: with plain reads, one file could return fewer bytes than the other
        // and equal files would seem different.
        const ssize_t l = read_full(first.get(), left.data(), left.size());
        const ssize_t r = read_full(second.get(), right.data(), right.size());
        if (l < 0 || r < 0 || l != r) {
            return false;
        }
        // Both counts are equal by now, so zero means that both files ended together.
        if (l == 0) {
            return true;
        }
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(l)) != 0) {
            return false;
        }
    }
}

// `made` no longer exists under its temporary name after a successful rename, and its removal is
// attempted on the other two paths.
Result<bool> replace_if_different(const fs::path& made, const fs::path& destination) {
    if (same_bytes(made, destination)) {
        ::unlink(made.c_str());
        return false;
    }
    if (::rename(made.c_str(), destination.c_str()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(made.c_str());
        return Fail{destination.string() + " : " + system_error_text(error)};
    }
    return true;
}

Result<bool> write_if_different(const fs::path& destination, std::string_view bytes) {
    // A destination that can't be read counts as different and goes on to the write.
    if (const Result<std::string> existing = read_regular_file(destination);
        existing && *existing == bytes) {
        return false;
    }
    if (Status written = write_file_replacing(destination, bytes); !written) {
        return Fail{destination.string() + " : " + written.error()};
    }
    return true;
}

Status copy_range(const fs::path& source, std::uint64_t offset, std::uint64_t length,
                  const fs::path& output) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 || ::lseek(in.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return Fail{source.string() + " : " + system_error_text(errno)};
    }
    // O_EXCL makes the copy fail if `output` already exists, rather than overwrite it.
    Descriptor out(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        return Fail{output.string() + " : " + system_error_text(errno)};
    }
    std::vector<char> buffer(1 << 20);
    while (length > 0) {
        // The last block is cut to what remains: 2.5 MiB is copied as 1, 1 and 0.5 MiB. A length
        // of zero gives an empty file.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, static_cast<std::uint64_t>(buffer.size())));
        const ssize_t got = read_full(in.get(), buffer.data(), want);
        if (got < 0) {
            return Fail{source.string() + " : " + system_error_text(errno)};
        }
        if (static_cast<std::size_t>(got) != want) {
            return Fail{source.string() + " : fichier plus court que prévu."};
        }
        if (const int error = write_all(out.get(), {buffer.data(), want}); error != 0) {
            return Fail{output.string() + " : " + system_error_text(error)};
        }
        length -= want;
    }
    // Closed by hand because some write errors only show at close; release() gives up ownership so
    // that the descriptor isn't closed twice.
    if (::close(out.release()) != 0) {
        return Fail{output.string() + " : " + system_error_text(errno)};
    }
    return success();
}

} // namespace morvane::publier
