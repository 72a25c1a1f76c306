// The crash hook: one "PANIC : {}" log line when a thread stops on a fatal error.
//
// A fatal signal can come at any point, also while another thread holds the allocator's lock
// or after the heap itself was damaged. So the hook allocates nothing once it is installed:
// the log file's path and the descriptions of the signals are prepared when it is installed,
// the line is assembled in a fixed buffer, and only calls allowed in a signal handler are made
// (open, write, mkdir, clock_gettime, sigaction, raise).
#include "app/crash_hook.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/local_time.h"
#include "platform/assertion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace morvane {
namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Prepared by install_crash_hook.
char log_path[4096];          // empty when the path does not fit
char actor[256];              // "program (user) : ", as lines carry it
std::int64_t time_offset = 0; // the local time zone's, when the hook was installed
char signal_descriptions[std::size(fatal_signals)][96]; // "signal 11 (Segmentation fault)"

// Set by the first thread that panics; any other waits for it to end the process.
std::atomic<bool> panicking{false};

// Text assembled in a fixed buffer; what does not fit is cut.
template <std::size_t Capacity> class FixedText {
  public:
    void append(std::string_view text) {
        const std::size_t count = std::min(text.size(), Capacity - size_);
        std::memcpy(bytes_ + size_, text.data(), count);
        size_ += count;
    }
    void append_decimal(std::uint64_t value) {
        char digits[20];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && size_ < Capacity) {
            bytes_[size_++] = digits[--count];
        }
    }
    std::string_view view() const { return {bytes_, size_}; }

  private:
    char bytes_[Capacity];
    std::size_t size_ = 0;
};

// Only one thread writes a panic line, so one buffer serves (and keeps it off a thread's stack,
// which may be the one that overflowed).
FixedText<8192> panic_line;

// Creates the missing folders above the log file, as the logger does.
void make_log_folders() {
    char path[sizeof log_path];
    std::memcpy(path, log_path, sizeof path);
    for (char* slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
        *slash = '\0';
        ::mkdir(path, 0777);
        *slash = '/';
    }
}

// As the logger opens it: never through a link, only a regular file of this user's with no other
// name.
int open_log() {
    const int flags =
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(log_path, flags, 0666);
    if (fd < 0 && errno == ENOENT) {
        make_log_folders();
        fd = ::open(log_path, flags, 0666);
    }
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                    info.st_uid != ::geteuid() || info.st_nlink != 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "[seconds] PANIC : " and the description, to standard error and to the log file.
void write_panic_line(std::initializer_list<std::string_view> description) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char time[32];
    const std::size_t time_length = write_iso_time(time, now.tv_sec, time_offset);
    panic_line.append("[");
    panic_line.append({time, time_length});
    panic_line.append("] ");
    panic_line.append(actor);
    panic_line.append("PANIC : ");
    for (std::string_view part : description) {
        panic_line.append(part);
    }
    panic_line.append("\n");
    write_all(STDERR_FILENO, panic_line.view());
    if (log_path[0] == '\0') {
        return;
    }
    const int fd = open_log();
    if (fd >= 0) {
        write_all(fd, panic_line.view());
        ::close(fd);
    }
}

// Ends the process by the signal, with its default action (a core dump where the system keeps
// them), so that the hook writes no second line.
[[noreturn]] void end_by_signal(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

// Logs the line once for the whole process and ends it.
[[noreturn]] void panic(int signal_number, std::initializer_list<std::string_view> description) {
    if (panicking.exchange(true)) {
        // Another thread is writing its line and ends the process when done: give it time.
        timespec pause{0, 50'000'000};
        for (int i = 0; i < 40; ++i) {
            ::nanosleep(&pause, nullptr);
        }
    } else {
        write_panic_line(description);
    }
    end_by_signal(signal_number);
}

std::string_view text_of(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

extern "C" void on_fatal_signal(int signal_number) {
    std::string_view description = "signal";
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
        if (fatal_signals[i] == signal_number) {
            description = signal_descriptions[i];
        }
    }
    panic(signal_number, {description});
}

// A failed assert(): its message and its place, in the C library's words.
void on_failed_assertion(const char* expression, const char* file, unsigned line,
                         const char* function) {
    FixedText<10> line_text;
    line_text.append_decimal(line);
    panic(SIGABRT, {text_of(file), ":", line_text.view(), ": ", text_of(function), ": Assertion `",
                    text_of(expression), "' failed."});
}

// An exception that nothing caught: its type and its message.
[[noreturn]] void on_terminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            panic(SIGABRT, {text_of(typeid(error).name()), " : ", text_of(error.what())});
        } catch (...) {
            panic(SIGABRT, {"exception inconnue"});
        }
    }
    panic(SIGABRT, {"fin anormale"});
}

// The thread that installs the hook (the UI thread) gets a stack of its own for the handler,
// so that even its stack overflowing leaves a line.
alignas(16) char handler_stack[64 * 1024];

} // namespace

void install_crash_hook() {
    const std::string path = log_file().native();
    if (path.size() < sizeof log_path) {
        std::memcpy(log_path, path.c_str(), path.size() + 1);
    }
    const std::string who = log_actor();
    if (who.size() < sizeof actor) {
        std::memcpy(actor, who.c_str(), who.size() + 1);
    }
    time_offset = local_offset_seconds(std::time(nullptr));
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
        std::snprintf(signal_descriptions[i], sizeof signal_descriptions[i], "signal %d (%s)",
                      fatal_signals[i], strsignal(fatal_signals[i]));
    }

    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    ::sigaltstack(&stack, nullptr);

    std::set_terminate(on_terminate);
    platform::set_assertion_handler(on_failed_assertion);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : fatal_signals) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

} // namespace morvane
