#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

// Closes a descriptor when it goes out of scope.

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::atomic<unsigned> temporary_counter{0};

Result<std::string> read_all(int descriptor_to_own, bool regular_only) {
    Descriptor fd(descriptor_to_own);
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    if (regular_only && !S_ISREG(info.st_mode)) {
        return Fail{system_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
    }
    std::string content;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string system_error_text(int error_number) {
    return std::strerror(error_number);
}

Result<std::string> read_file(const fs::path& path) {
    return read_all(::open(path.c_str(), O_RDONLY | O_CLOEXEC), false);
}

Result<std::string> read_regular_file(const fs::path& path) {
    // Non-blocking, so that opening a FIFO returns at once and is then refused.
    return read_all(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), true);
}

Status write_file_replacing(const fs::path& path, std::string_view bytes) {
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter++);
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    const bool written = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    const int write_error = errno;
    const int close_result = ::close(fd.release());
    if (!written || close_result != 0) {
        const int error = written ? errno : write_error;
        ::unlink(temporary.c_str());
        return Fail{system_error_text(error)};
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Fail{system_error_text(error)};
    }
    return success();
}

} // namespace morvane
