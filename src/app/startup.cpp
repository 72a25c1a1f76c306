#include "app/startup.h"

#include "app/log.h"
#include "install/tools.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace morvane {
namespace {

std::once_flag registry_once;
std::optional<IconRegistry> registry;

[[noreturn]] void on_terminate() {
    std::string description = "fin anormale";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            description = std::string(typeid(error).name()) + " : " + error.what();
        } catch (...) {
            description = "exception inconnue";
        }
    }
    log_line("PANIC : " + description);
    std::signal(SIGABRT, SIG_DFL); // the abort below needs no second line
    std::abort();
}

extern "C" void on_fatal_signal(int signal_number) {
    // Not everything here is async-signal-safe, but the process is ending anyway and the log
    // line is the one trace it leaves.
    std::signal(signal_number, SIG_DFL);
    log_line(std::string("PANIC : signal ") + std::to_string(signal_number) + " (" +
             strsignal(signal_number) + ")");
    std::raise(signal_number);
}

} // namespace

void fill_icon_registry(IconRegistry icons) {
    std::call_once(registry_once, [&] { registry = icons; });
}

std::optional<IconRegistry> icon_registry() {
    return registry;
}

std::atomic<std::uint8_t>& applied_icon_theme() {
    static std::atomic<std::uint8_t> theme{0};
    return theme;
}

bool detect_dark_appearance() {
    const Result<ToolOutput> output = run_tool(tools::read_appearance());
    if (!output) {
        return false;
    }
    const std::string answer = tool_text(output->stdout_bytes);
    if (answer.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = answer[i];
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != "dark"[i]) {
            return false;
        }
    }
    return true;
}

void install_crash_hook() {
    std::set_terminate(on_terminate);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        std::signal(signal_number, on_fatal_signal);
    }
}

} // namespace morvane
