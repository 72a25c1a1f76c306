#include "app/paths.h"
#include "app/startup.h"
#include "install/tool_runner.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"

#include <stdexcept>
#include <thread>

namespace morvane {
namespace {

class StartupTest : public testing::IsolatedTest {};

TEST_F(StartupTest, DarkAppearanceIsTheWordDarkInAnyCase) {
    struct Case {
        std::string script; // empty: the tool cannot start
        bool dark;
    };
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
        fs::remove(fake);
        if (!c.script.empty()) {
            testing::write_script(fake, c.script);
        }
        set_tool_override("/usr/bin/defaults", fake);
        EXPECT_EQ(detect_dark_appearance(), c.dark) << c.script;
    }
}

TEST_F(StartupTest, CrashHookLogsTheErrorBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child keeps this test's home folder
    EXPECT_DEATH(
        {
            install_crash_hook();
            // As on a task's thread: nothing catches it there.
            std::thread([] { throw std::runtime_error("verrou empoisonné"); }).join();
        },
        "");
    const std::string log = testing::read_text(log_file_path());
    EXPECT_NE(log.find("] PANIC : "), std::string::npos) << log;
    EXPECT_NE(log.find("verrou empoisonné"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

} // namespace
} // namespace morvane
