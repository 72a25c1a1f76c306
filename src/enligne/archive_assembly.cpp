/*
 * Appends an archive's parts to a single file while hashing them. After create, begin_part marks
 * where a part starts, add or add_file extend it, and restart_part returns to that mark; close
 * comes last. The file, size_ and the digests have to advance together for this to work.
 */
#include "enligne/archive_assembly.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr std::size_t block_size = 1024 * 1024;

} // namespace

Result<std::unique_ptr<ArchiveAssembly>> ArchiveAssembly::create(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail{system_error_text(errno)};
    }
    return std::unique_ptr<ArchiveAssembly>(new ArchiveAssembly(fd));
}

void ArchiveAssembly::begin_part() {
    part_start_ = size_;
    digests_.begin_part();
}

Status ArchiveAssembly::add(std::string_view bytes) {
    digests_.add(bytes);
    // On failure the digests already count these bytes and the file may hold some, but size_
    // counts none; restart_part realigns all three.
    if (const int error = write_all(fd_.get(), bytes); error != 0) {
        return Fail{system_error_text(error)};
    }
    size_ += bytes.size();
    return success();
}

Status ArchiveAssembly::add_file(const fs::path& file, std::uint64_t limit) {
    // A kept part is only ever a plain file of ours: a link put in its place is not followed.
    const Result<OpenedFile> opened = open_regular_file(file, false);
    if (!opened) {
        return Fail{opened.error()};
    }
    const Descriptor& source = opened->fd;
    std::vector<char> block(block_size);
    while (part_size() <= limit) {
        const std::uint64_t room = limit - part_size();
        // Asks for one byte more than the room left: with limit and part_size() both 10, one byte
        // is wanted, and reaching 11 ends the loop. That still returns success, so the caller has
        // to compare part_size() itself.
        const std::size_t wanted =
            room >= block.size() ? block.size() : static_cast<std::size_t>(room) + 1;
        const ssize_t got = ::read(source.get(), block.data(), wanted);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            break;
        }
        if (Status added = add({block.data(), static_cast<std::size_t>(got)}); !added) {
            return added;
        }
    }
    return success();
}

Status ArchiveAssembly::restart_part() {
    // ftruncate does not move the write offset; without the seek, the next write would leave a gap
    // of zeros.
    if (::ftruncate(fd_.get(), static_cast<off_t>(part_start_)) != 0 ||
        ::lseek(fd_.get(), static_cast<off_t>(part_start_), SEEK_SET) < 0) {
        return Fail{system_error_text(errno)};
    }
    size_ = part_start_;
    digests_.restart_part();
    return success();
}

Status ArchiveAssembly::close() {
    // release() gives up ownership first, so that fd_ does not close the same descriptor again.
    if (::close(fd_.release()) != 0) {
        return Fail{system_error_text(errno)};
    }
    return success();
}

} // namespace morvane
