#include "app/log.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/local_time.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "base/users.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvane {
namespace {

std::int64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : seconds;
}

std::atomic<bool> refusal_said{false};
std::atomic<bool> echo_lines{true};
std::atomic<bool> system_log{false};

std::mutex actor_lock;
std::string actor; // "program (user) : ", once set

// Said once per process: the lines still reach standard error.
void say_log_refused(const fs::path& path) {
    if (refusal_said.exchange(true)) {
        return;
    }
    write_all(STDERR_FILENO, "Journal refusé : " + printable_text(path_text(path)) +
                                 " n'est pas un fichier ordinaire à cet utilisateur ; les lignes "
                                 "ne vont que sur la sortie d'erreur.\n");
}

// The log file, opened to append: never through a link, never a FIFO or a device, only a file of
// the running user's that has no other name (a hard link to another file would add lines to it).
int open_log_file(const fs::path& path) {
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            say_log_refused(path);
        }
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        say_log_refused(path);
        return -1;
    }
    return fd;
}

} // namespace

void set_log_actor(std::string_view program) {
    std::string named = program.empty() ? std::string()
                                        : printable_text(program) + " (" +
                                              printable_text(user_name(::geteuid())) + ") : ";
    std::lock_guard guard(actor_lock);
    actor = std::move(named);
}

void set_log_scope(const RunScope& scope) {
    system_log = scope.for_the_system();
}

fs::path log_file() {
    return log_file_path(system_log ? RunScope::system() : RunScope::user());
}

void set_log_echo(bool echo) {
    echo_lines = echo;
}

std::string log_actor() {
    std::lock_guard guard(actor_lock);
    return actor;
}

std::string format_log_line(std::int64_t unix_seconds, std::string_view message) {
    std::string line = "[" + iso_local_time(unix_seconds) + "] " + log_actor();
    line += printable_text(message);
    line.push_back('\n');
    return line;
}

void log_line(std::string message) {
    const std::string line = format_log_line(unix_seconds_now(), message);
    if (echo_lines) {
        write_all(STDERR_FILENO, line);
    }
    // The superuser's worker may not write the system's log: the privileged part writes the
    // line, with its own time and its own name.
    if (has_agent_link()) {
        tell_agent(AgentRequest::Log, message);
        return;
    }

    const fs::path path = log_file();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    const int fd = open_log_file(path);
    if (fd < 0) {
        return;
    }
    write_all(fd, line);
    ::close(fd);
}

} // namespace morvane
