/*
 * Points HOME and the system root at subfolders of a new temporary folder for the length of a
 * test, and puts HOME back afterwards. The folder is a member of the fixture, so it exists before
 * the constructor body runs and is deleted only after the destructor body has restored the
 * environment.
 */
#include "support/isolated_test.h"

#include "base/system_folders.h"
#include "install/tool_runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane::testing {

TemporaryFolder::TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
    // afterwards. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

IsolatedTest::IsolatedTest() {
    if (const char* home_value = std::getenv("HOME")) {
        had_home_ = true;
        saved_home_ = home_value;
    }
    fs::create_directories(home());
    fs::create_directories(system());
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("USERPROFILE");
    set_system_root(system());
}

IsolatedTest::~IsolatedTest() {
    clear_tool_overrides();
    set_system_root({});
    if (had_home_) {
        ::setenv("HOME", saved_home_.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace morvane::testing
