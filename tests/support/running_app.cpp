/*
 * Gives tests real processes to start, watch and end. The script made by recording_app logs its
 * own path, which started_from later looks for, while is_running and kill_all find processes by
 * executable name in the command line. That is why names should come from unique_name: a shared
 * one would match another test's program. The calls for the other user change identity and so
 * depend on can_act_as_other_user.
 */
#include "support/running_app.h"

#include "install/tool_runner.h"
#include "install/tools.h"
#include "support/isolated_test.h"

#include <algorithm>
#include <grp.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace morvane::testing {

// In process 4321 the stem "outil" gives "outil4321x0", then "outil4321x1". The "x" keeps process
// 12 with count 34 apart from process 123 with count 4.
std::string unique_name(std::string_view stem) {
    static int counter = 0;
    return std::string(stem) + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

// The log path stands between single quotes in the script, so it must not contain one. The short
// sleep bounds how long a quit request waits, since the shell runs its trap only after the current
// command ends.
FakeBundle recording_app(const std::string& bundle_id, const std::string& executable,
                         const fs::path& starts, bool stubborn) {
    FakeBundle app;
    app.bundle_id = bundle_id;
    app.executable = executable;
    app.script = "#!/bin/sh\n" + std::string(stubborn ? "trap '' TERM\n" : "trap 'exit 0' TERM\n") +
                 "echo \"$0\" >> '" + starts.native() + "'\nwhile :; do sleep 0.1; done\n";
    return app;
}

// The path travels as the shell's "$0", so spaces in it need no quoting, and exec puts the program
// in the shell's place instead of leaving a parent shell behind.
void launch(const fs::path& bundle, const std::string& executable) {
    start_tool(
        {"/bin/sh", {"-c", "exec \"$0\"", (bundle / "Contents/MacOS" / executable).native()}});
}

bool can_act_as_other_user() {
    return ::geteuid() == 0;
}

// Returns -1 when the fork fails. Groups go first and the user last, because once the superuser's
// identity is dropped the process may no longer change its groups. If a step or the exec fails,
// the child leaves with 127 through _exit, which runs none of the test program's exit handlers.
int launch_as_other_user(const fs::path& program) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork in a program with threads, then exec.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(other_user, other_user, other_user) == 0 &&
            ::setresuid(other_user, other_user, other_user) == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    return child;
}

Result<ToolOutput> run_as_user(unsigned uid, const std::string& program,
                               const std::vector<std::string>& arguments) {
    const std::string id = std::to_string(uid);
    // The "--" ends setpriv's own options, so what follows reaches the program untouched.
    std::vector<std::string> all{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_tool({"/usr/bin/setpriv", all});
}

// The top folder is handled apart, as the walk yields only what lies below it.
void give_to_other_user(const fs::path& tree) {
    ::lchown(tree.c_str(), other_user, other_user);
    std::error_code error;
    for (fs::recursive_directory_iterator walk(tree, error), end; !error && walk != end;
         walk.increment(error)) {
        ::lchown(walk->path().c_str(), other_user, other_user);
    }
}

// The pattern wants a slash or the start before the name and a space or the end after it, so
// "outil1" does not match "outil12". A pgrep that could not be run also gives false.
bool is_running(const std::string& executable) {
    const Result<ToolOutput> found =
        run_tool({"/usr/bin/pgrep",
                  {"-u", std::to_string(::getuid()), "-f", "--",
                   "(^|/)" + tools::regex_literal(executable) + "( |$)"}});
    return found && found->exit_ok;
}

// KILL cannot be trapped, so stubborn apps end too. Unlike is_running, no user filter applies,
// which lets a superuser's test also end programs started as the other user.
void kill_all(const std::string& executable) {
    // By the program's path in the command line: the process name may be cut short.
    run_tool({"/usr/bin/pkill",
              {"-KILL", "-f", "--", "(^|/)" + tools::regex_literal(executable) + "( |$)"}});
}

// Lines are compared whole, so `bundle` must be spelled as it was at launch; a relative path would
// not match an absolute one.
bool started_from(const fs::path& starts, const fs::path& bundle, const std::string& executable) {
    std::istringstream lines(read_text(starts));
    const std::string program = (bundle / "Contents/MacOS" / executable).native();
    for (std::string line; std::getline(lines, line);) {
        if (line == program) {
            return true;
        }
    }
    return false;
}

// Sorting is needed because directory order is unspecified. Links to folders are listed but not
// entered.
std::vector<std::string> tree_of(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        paths.push_back(fs::relative(it->path(), folder).native());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace morvane::testing
