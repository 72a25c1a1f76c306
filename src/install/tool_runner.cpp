#include "install/tool_runner.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace morvane {
namespace {

std::mutex overrides_lock;
std::map<std::string, std::string, std::less<>> overrides;

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

void close_if_open(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Held while a capture pipe is made and while a child is started.
std::mutex spawn_lock;

// A pipe whose two ends are closed on exec. The caller holds the spawn lock.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return Fail{system_error_text(errno)};
    }
    Pipe made{fds[0], fds[1]};
    for (int fd : fds) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            close_if_open(made.read_end);
            close_if_open(made.write_end);
            return Fail{system_error_text(error)};
        }
    }
    return made;
}

struct Child {
    pid_t pid = -1;
    int stdout_fd = -1; // read ends of the capture pipes, when captured
    int stderr_fd = -1;
};

// In the child of a fork, before exec: only system calls, nothing that allocates or locks. The
// descriptors given go to 3, 4… (through copies above them first, so that none is overwritten
// before it is moved), every other one is closed, and the account is taken for good: its one
// group, then its user, checked by asking the superuser's identity back, which must fail.
[[noreturn]] void become_tool(const char* program, char* const* argv, int null_input, int out,
                              int err, const std::vector<int>& given, int working_folder,
                              const std::optional<RunAccount>& account, int table_size,
                              int report) {
    // The report pipe moves below: the failure is written wherever it is then.
    const auto fail = [&report](int error) {
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    };
    // The tool starts in its folder, reached while every descriptor is still open.
    if (working_folder >= 0 && ::fchdir(working_folder) != 0) {
        fail(errno);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::signal(signal, SIG_DFL);
        }
    }
    const int first_free = 3 + static_cast<int>(given.size());
    const int above = std::max(first_free, report) + 1;
    int moved[256];
    for (std::size_t i = 0; i < given.size(); ++i) {
        moved[i] = ::fcntl(given[i], F_DUPFD, above);
        if (moved[i] < 0) {
            fail(errno);
        }
    }
    if (::dup2(null_input, STDIN_FILENO) < 0 || (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ||
        (err >= 0 && ::dup2(err, STDERR_FILENO) < 0)) {
        fail(errno);
    }
    // The report pipe waits just past the given ones, closed at exec.
    if (report != first_free) {
        if (::dup2(report, first_free) < 0) {
            fail(errno);
        }
        report = first_free;
    }
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (::dup2(moved[i], 3 + static_cast<int>(i)) < 0) {
            fail(errno);
        }
    }
    platform::close_descriptors_from(first_free + 1, table_size);
    if (account) {
        const gid_t group = account->gid;
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(account->uid) != 0) {
            fail(errno);
        }
        if (account->uid != 0 && ::setuid(0) == 0) {
            fail(EPERM);
        }
    }
    ::execve(program, argv, environ);
    fail(errno);
    ::_exit(127);
}

// Starts the tool through a fork, as an account of its own or with files given: what
// posix_spawn cannot do. The caller holds the spawn lock; the pipes' write ends are its to close.
Result<pid_t> fork_tool(const ToolCommand& command, const std::string& program, char* const* argv,
                        int out, int err) {
    if (command.given_files.size() > 200 || program.find('/') == std::string::npos) {
        return Fail{system_error_text(EINVAL)};
    }
    const Descriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_input.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    Result<Pipe> report = make_pipe();
    if (!report) {
        return Fail{report.error()};
    }
    const int table_size = static_cast<int>(std::min<long>(::sysconf(_SC_OPEN_MAX), 1 << 20));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report->read_end);
        become_tool(program.c_str(), argv, null_input.get(), out, err, command.given_files,
                    command.working_folder, command.account, table_size, report->write_end);
    }
    close_if_open(report->write_end);
    if (pid < 0) {
        const int error = errno;
        close_if_open(report->read_end);
        return Fail{system_error_text(error)};
    }
    // The report pipe closes at exec: nothing read means the tool started.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report->read_end, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close_if_open(report->read_end);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Fail{system_error_text(error)};
    }
    return pid;
}

// Starts the tool with standard input from the null device; with `capture`, its output and
// error streams go to two new pipes, otherwise it shares the launcher's.
Result<Child> spawn_tool(const ToolCommand& command, bool capture) {
    const std::string program = resolve_tool_program(command.program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : command.args) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The pipes are made and started with under one lock, so that no other tool started
    // meanwhile inherits their ends before they are marked close-on-exec.
    std::lock_guard spawning(spawn_lock);
    Pipe out, err;
    if (capture) {
        Result<Pipe> made = make_pipe();
        if (!made) {
            return Fail{made.error()};
        }
        out = *made;
        made = make_pipe();
        if (!made) {
            close_if_open(out.read_end);
            close_if_open(out.write_end);
            return Fail{made.error()};
        }
        err = *made;
    }

    if (command.account || !command.given_files.empty()) {
        const Result<pid_t> forked =
            fork_tool(command, program, argv.data(), out.write_end, err.write_end);
        close_if_open(out.write_end);
        close_if_open(err.write_end);
        if (!forked) {
            close_if_open(out.read_end);
            close_if_open(err.read_end);
            return Fail{forked.error()};
        }
        return Child{*forked, out.read_end, err.read_end};
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    }
    if (command.working_folder >= 0) {
        posix_spawn_file_actions_addfchdir_np(&actions, command.working_folder);
    }
    // The child starts with no blocked signal and default handlers, whatever this thread has.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    platform::close_other_descriptors(actions, attributes, flags);
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = -1;
    const bool search_path = program.find('/') == std::string::npos;
    const int result =
        search_path
            ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
            : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_if_open(out.write_end);
    close_if_open(err.write_end);
    if (result != 0) {
        close_if_open(out.read_end);
        close_if_open(err.read_end);
        return Fail{system_error_text(result)};
    }
    return Child{pid, out.read_end, err.read_end};
}

// Waits up to `timeout_ms` (-1: without limit) for either pipe to have something, and reads
// what came. Returns false once both pipes have reached their end (or failed), and closes them.
bool drain_some(Child& child, std::string& out, std::string& err, int timeout_ms) {
    struct Stream {
        int& fd;
        std::string& bytes;
    };
    Stream streams[2] = {{child.stdout_fd, out}, {child.stderr_fd, err}};
    pollfd fds[2];
    nfds_t count = 0;
    Stream* polled[2];
    for (Stream& stream : streams) {
        if (stream.fd >= 0) {
            fds[count] = {stream.fd, POLLIN, 0};
            polled[count++] = &stream;
        }
    }
    if (count == 0) {
        return false;
    }
    if (::poll(fds, count, timeout_ms) < 0) {
        if (errno == EINTR) {
            return true;
        }
        close_if_open(child.stdout_fd);
        close_if_open(child.stderr_fd);
        return false;
    }
    char buffer[64 * 1024];
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            polled[i]->bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close_if_open(polled[i]->fd);
        }
    }
    return child.stdout_fd >= 0 || child.stderr_fd >= 0;
}

// Reads both pipes until each reaches its end, whichever the child fills first, so a child
// writing a lot to one stream never blocks on the other.
void drain(Child& child, std::string& out, std::string& err) {
    while (drain_some(child, out, err, -1)) {
    }
}

// The status a child exited with; -1 when a signal ended it or it could not be waited for.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return exit_code_of(status);
}

bool wait_exit_ok(pid_t pid) {
    return wait_exit_code(pid) == 0;
}

// Whether the child has ended, without waiting: its exit code, then collected.
std::optional<int> exited(pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
        return std::nullopt;
    }
    return got == pid ? exit_code_of(status) : -1;
}

} // namespace

Result<ToolOutput> run_tool(const ToolCommand& command) {
    Result<Child> child = spawn_tool(command, true);
    if (!child) {
        return Fail{child.error()};
    }
    ToolOutput output;
    drain(*child, output.stdout_bytes, output.stderr_bytes);
    output.exit_code = wait_exit_code(child->pid);
    output.exit_ok = output.exit_code == 0;
    return output;
}

Result<ToolOutput> run_tool_watched(const ToolCommand& command, std::chrono::milliseconds interval,
                                    const std::function<bool()>& keep_going) {
    Result<Child> child = spawn_tool(command, true);
    if (!child) {
        return Fail{child.error()};
    }
    ToolOutput output;
    const int timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        1, std::min<std::chrono::milliseconds::rep>(interval.count(), 60000)));
    std::optional<int> ended;
    while (!ended) {
        const bool streams_open =
            drain_some(*child, output.stdout_bytes, output.stderr_bytes, timeout_ms);
        ended = exited(child->pid);
        if (!ended && !streams_open) {
            // Its streams are closed: it is ending (it closes them first), or at work without
            // them, and then only this pause paces the watch.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = exited(child->pid);
        }
        if (!ended && !keep_going()) {
            ::kill(child->pid, SIGKILL);
            drain(*child, output.stdout_bytes, output.stderr_bytes);
            wait_exit_ok(child->pid);
            output.exit_ok = false;
            return output;
        }
    }
    drain(*child, output.stdout_bytes, output.stderr_bytes);
    output.exit_code = *ended;
    output.exit_ok = output.exit_code == 0;
    return output;
}

Result<bool> run_tool_status(const ToolCommand& command) {
    const Result<Child> child = spawn_tool(command, false);
    if (!child) {
        return Fail{child.error()};
    }
    return wait_exit_ok(child->pid);
}

void start_tool(const ToolCommand& command) {
    const Result<Child> child = spawn_tool(command, false);
    if (!child) {
        return;
    }
    // Someone must collect the child's exit status, or it would stay a zombie until the
    // launcher ends.
    std::thread([pid = child->pid] { wait_exit_ok(pid); }).detach();
}

Result<int> start_tool_process(const ToolCommand& command) {
    const Result<Child> child = spawn_tool(command, false);
    if (!child) {
        return Fail{child.error()};
    }
    return static_cast<int>(child->pid);
}

std::string tool_text(std::string_view bytes) {
    return std::string(trim_white_space(utf8_lossy(bytes)));
}

std::string resolve_tool_program(std::string_view table_program) {
    {
        std::lock_guard guard(overrides_lock);
        if (const auto found = overrides.find(table_program); found != overrides.end()) {
            return found->second;
        }
    }
    return platform::native_tool_program(table_program);
}

void set_tool_override(const std::string& table_program, const fs::path& fake) {
    std::lock_guard guard(overrides_lock);
    overrides[table_program] = fake.native();
}

void clear_tool_overrides() {
    std::lock_guard guard(overrides_lock);
    overrides.clear();
}

} // namespace morvane
