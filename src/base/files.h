#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

// Closes a file descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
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

// The operating system's own description of an error number.
std::string system_error_text(int error_number);

// The whole content of a file, or the operating system's text.
Result<std::string> read_file(const fs::path& path);

// The whole content of a regular file: anything else (a folder, a FIFO that would block the
// reader, a device) is refused without being read.
Result<std::string> read_regular_file(const fs::path& path);

// Replaces the file's content as a whole: the bytes go to a new file in the same folder, which
// is then renamed over the old one, so a crash or a full disk never leaves half a file behind.
// The new file gets mode 0666 minus the umask.
Status write_file_replacing(const fs::path& path, std::string_view bytes);

} // namespace morvane
