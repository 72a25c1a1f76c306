#include "app/log.h"

#include "app/paths.h"
#include "base/files.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace morvane {
namespace {

std::int64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : seconds;
}

} // namespace

std::string format_log_line(std::int64_t unix_seconds, std::string_view message) {
    std::string line = "[" + std::to_string(unix_seconds) + "] ";
    line.append(message);
    line.push_back('\n');
    return line;
}

void log_line(std::string message) {
    const std::string line = format_log_line(unix_seconds_now(), message);
    write_all(STDERR_FILENO, line);

    const fs::path path = log_file_path();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    write_all(fd, line);
    ::close(fd);
}

} // namespace morvane
