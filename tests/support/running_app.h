#pragma once

#include "base/result.h"
#include "install/tool_runner.h"
#include "support/eventually.h"
#include "support/fake_bundle.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// A name no other test process uses at the same time (processes are matched by name, and test
// processes run side by side), short enough to be a whole Linux process name.
std::string unique_name(std::string_view stem);

// A fake app whose program appends its own path to `starts` each time it starts, then runs
// until asked to quit; a stubborn one ignores the request.
FakeBundle recording_app(const std::string& bundle_id, const std::string& executable,
                         const fs::path& starts, bool stubborn = false);

// Starts a bundle's program the way the Finder would, detached.
void launch(const fs::path& bundle, const std::string& executable);

// Another user of the Mac, for the tests where one is the attacker: an id no account uses. Only a
// test run by the superuser can act as it; the others skip those tests.
inline constexpr unsigned other_user = 4243;
bool can_act_as_other_user();

// Starts a program as the other user (its own group, no other), detached; its process id.
int launch_as_other_user(const fs::path& program);

// Runs a program as the user `uid` (its own group of the same number, no other) and waits for
// it, as run_tool does: what it printed, and how it ended.
Result<ToolOutput> run_as_user(unsigned uid, const std::string& program,
                               const std::vector<std::string>& arguments);

// Hands a tree to the other user, links included (not followed).
void give_to_other_user(const fs::path& tree);

// Whether a process of this user's runs a program of that name (its path in the command line).
bool is_running(const std::string& executable);

// Ends every process with that name, at the end of a test.
void kill_all(const std::string& executable);

// Whether the file lists a start of the program at this path.
bool started_from(const fs::path& starts, const fs::path& bundle, const std::string& executable);

// Everything below a folder, as sorted relative paths, to see that nothing else changed.
std::vector<std::string> tree_of(const fs::path& folder);

} // namespace morvane::testing
