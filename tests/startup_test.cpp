/*
 * Checks three things around the app's start: how the dark appearance is read from a command's
 * output, what a crash leaves in the log, and which icons reach the dock. Each test swaps the
 * outside world for something it controls: a script in place of the system tool, a child process
 * that is allowed to die, a handler that records icons. Expected results sit in tables, and a loop
 * runs each row through the same steps.
 */
#include "app/crash_hook.h"
#include "app/paths.h"
#include "app/window/startup.h"
#include "install/tool_runner.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "ui/headless.h"

#include <csignal>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

// Assertions are on here whatever the build type: the crash hook reports them.
#undef NDEBUG
#include <cassert>

namespace morvane {
namespace {

class StartupTest : public testing::IsolatedTest {};

TEST_F(StartupTest, DarkAppearanceIsTheWordDarkInAnyCase) {
    struct Case {
        std::string script; // empty: the tool cannot start
        bool dark;
    };
    // Blanks around the word are ignored, but the rest must be the word alone: "  dark" passes and
    // "Dark mode" does not. Text on standard error does not count.
    const Case cases[] = {
        {"echo Dark", true},
        {"printf '  dark\\n'", true},
        {"echo DARK; exit 1", true}, // the exit status is not looked at
        {"echo Light", false},
        {"echo 'Dark mode'", false},
        {"echo 'does not exist' >&2; exit 1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const fs::path fake = root() / "defaults";
        // Without this the last case, which writes no script, would run the one before it and
        // still get false, passing without testing a tool that cannot start.
        fs::remove(fake);
        if (!c.script.empty()) {
            testing::write_script(fake, c.script);
        }
        set_tool_override("/usr/bin/defaults", fake);
        EXPECT_EQ(detect_dark_appearance(), c.dark) << c.script;
    }
}

TEST_F(StartupTest, CrashHookLogsOneLineAndTheProcessEndsByItsSignal) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child keeps this test's home folder
    struct Case {
        const char* what;
        std::function<void()> crash;
        int signal_number;
        std::string line; // the whole log line, as a regular expression
    };
    const Case cases[] = {
        {"an exception nothing catches, on a task's thread",
         [] { std::thread([] { throw std::runtime_error("verrou empoisonné"); }).join(); }, SIGABRT,
         R"(\[[0-9T:+-]+\] PANIC : .*runtime_error : verrou empoisonné\n)"},
        {"a failed assertion, on a task's thread: its message and its place",
         [] {
             std::thread([] {
                 const int apps = 2;
                 // The log pattern below quotes this expression, so change both together.
                 assert(apps == 3);
             }).join();
         },
         SIGABRT,
         R"(\[[0-9T:+-]+\] PANIC : .*tests/startup_test\.cpp:[0-9]+: .*: Assertion `apps == 3' failed\.\n)"},
        {"an invalid memory access", [] { std::raise(SIGSEGV); }, SIGSEGV,
         R"(\[[0-9T:+-]+\] PANIC : signal 11 \(Segmentation fault\)\n)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(home() / "Library"); // the hook makes the log's folders
        // The block runs in a forked child, so the hook and the crash never touch the test's own
        // process. KilledBySignal rejects a hook that logs and then exits normally.
        EXPECT_EXIT(
            {
                install_crash_hook();
                c.crash();
            },
            ::testing::KilledBySignal(c.signal_number), "\\] PANIC : ")
            << c.what;
        const std::string log = testing::read_text(log_file_path(RunScope::user()));
        // The match must cover the whole file and `.` stops at a newline, so a second line, or one
        // left by the previous case, fails it.
        EXPECT_TRUE(std::regex_match(log, std::regex(c.line))) << c.what << ": " << log;
    }
}

TEST_F(StartupTest, StartIconIsAppliedAndTheFrameLoopKeepsItInStep) {
    fill_icon_registry({"clair", "sombre"});
    std::vector<std::string> shown;
    platform::set_dock_icon_handler([&](std::string_view png) { shown.emplace_back(png); });
    apply_icon_theme(IconTheme::Dark); // the appearance was dark at start
    EXPECT_EQ(shown, std::vector<std::string>{"sombre"});

    App app;
    ui::HeadlessWindow window;
    using Theme = platform::SystemTheme;
    // Each row holds the full history so far, not the latest icon: five frames add only two
    // entries, at the first Light and the last Dark.
    const std::pair<Theme, std::vector<std::string>> frames[] = {
        {Theme::Dark, {"sombre"}}, // already shown: not set again
        {Theme::Unknown, {"sombre"}},        {Theme::Light, {"sombre", "clair"}},
        {Theme::Light, {"sombre", "clair"}}, {Theme::Dark, {"sombre", "clair", "sombre"}},
    };
    for (const auto& [theme, expected] : frames) {
        window.frame(app, {Clock::now(), theme});
        EXPECT_EQ(shown, expected);
    }
    // The handler refers to the local `shown`, so it must not outlive this test.
    platform::set_dock_icon_handler({});
}

} // namespace
} // namespace morvane
