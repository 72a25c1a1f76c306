/*
 * Runs real child processes through the ways of starting a tool: waiting for its output, waiting
 * for its status alone, watching it while it runs, and starting it without waiting. Small shell
 * scripts and fake tools stand in for the programs, and what they print, write or record is
 * compared with what was asked. A tool that starts and fails is a result with exit_ok false; one
 * that cannot start is an error with a text. The process checks read /proc, so they need a system
 * that has it.
 */
#include "install/tool_runner.h"
#include "support/eventually.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using testing::IsolatedTest;
using testing::write_script;

class ToolRunnerTest : public IsolatedTest {};

// Declared ahead of its definition because the watched-tool test uses it first.
bool has_zombie_child();

// The script is a single argument of sh, so quotes, pipes and redirections in it are read by that
// shell.
ToolCommand shell(const std::string& script) {
    return {"/bin/sh", {"-c", script}};
}

TEST_F(ToolRunnerTest, ExitStatusBecomesExitOk) {
    struct Case {
        const char* script;
        bool exit_ok;
    };
    // The last script makes the shell kill itself: death by a signal is still a completed run, not
    // an error of the runner.
    for (const Case& c : {Case{"exit 0", true}, Case{"exit 3", false}, Case{"kill -9 $$", false}}) {
        const Result<ToolOutput> output = run_tool(shell(c.script));
        ASSERT_TRUE(output.ok()) << c.script;
        EXPECT_EQ(output->exit_ok, c.exit_ok) << c.script;
        const Result<bool> status = run_tool_status(shell(c.script));
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(*status, c.exit_ok) << c.script;
    }
}

TEST_F(ToolRunnerTest, CapturesMegabytesOnBothStreamsWithoutDeadlock) {
    // Standard error is filled first: a runner that read only standard output until its end
    // would wait forever for a child blocked on a full error pipe.
    const Result<ToolOutput> output = run_tool(shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; "
                                                     "head -c 5000000 /dev/zero | tr '\\0' o; "
                                                     "head -c 1000 /dev/zero | tr '\\0' e >&2"));
    ASSERT_TRUE(output.ok());
    EXPECT_TRUE(output->exit_ok);
    EXPECT_EQ(output->stdout_bytes, std::string(5000000, 'o'));
    // 3,000,000 bytes from before the standard output and 1,000 from after it: the runner must
    // keep both streams in order and keep reading errors once the output has ended.
    EXPECT_EQ(output->stderr_bytes, std::string(3001000, 'e'));
}

TEST_F(ToolRunnerTest, StartFailuresCarryTheSystemText) {
    const fs::path not_executable = root() / "plain-file";
    // The file exists but has no execute permission, which separates the second failure from a
    // missing program.
    testing::write_text(not_executable, "data");
    struct Case {
        std::string program;
        std::string text;
    };
    for (const Case& c : {Case{(root() / "missing-tool").native(), "fichier introuvable"},
                          Case{not_executable.native(), "permission refusée"}}) {
        const Result<ToolOutput> output = run_tool({c.program, {}});
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error(), c.text);
        const Result<bool> status = run_tool_status({c.program, {}});
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.text);
        start_tool({c.program, {}}); // ignored
    }
}

// A watcher that returns true lets the tool go on, so this run ends when the tool does, and its
// result can be compared with that of run_tool.
Result<ToolOutput> run_watched_to_end(const ToolCommand& command) {
    return run_tool_watched(command, std::chrono::milliseconds(5), [] { return true; });
}

TEST_F(ToolRunnerTest, StandardInputIsTheNullDevice) {
    // Without arguments cat copies its input to the end, so it finishes at once, with nothing
    // printed, only if the input is empty.
    const Result<ToolOutput> output = run_tool({"/bin/cat", {}});
    ASSERT_TRUE(output.ok());
    EXPECT_TRUE(output->exit_ok);
    EXPECT_EQ(output->stdout_bytes, "");
    const Result<ToolOutput> watched = run_watched_to_end({"/bin/cat", {}});
    ASSERT_TRUE(watched.ok());
    EXPECT_TRUE(watched->exit_ok);
    EXPECT_EQ(watched->stdout_bytes, "");
    // read fails at end of input, and the test turns that failure into exit status 0.
    const Result<bool> status = run_tool_status(shell("read line; test $? -ne 0"));
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(*status);
}

TEST_F(ToolRunnerTest, ChildrenInheritNoOtherDescriptor) {
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // A number below 3 would be one of the standard streams and would be expected in the child's
    // listing.
    ASSERT_GE(leaked, 3);
    // $$ is the process id of the started shell, so the listing names the descriptors under that
    // process.
    const Result<ToolOutput> output = run_tool(shell("ls /proc/$$/fd"));
    const Result<ToolOutput> watched = run_watched_to_end(shell("ls /proc/$$/fd"));
    ::close(leaked);
    // The assertions come after the close because a failed ASSERT leaves the test at once and
    // would keep the descriptor open for the tests that follow.
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes, "0\n1\n2\n");
    ASSERT_TRUE(watched.ok());
    EXPECT_EQ(watched->stdout_bytes, "0\n1\n2\n");
}

TEST_F(ToolRunnerTest, AWatchedToolRunsToItsEndOrIsEndedByItsWatcher) {
    // Ends by itself: its output and status, as run_tool gives them.
    int looks = 0;
    Result<ToolOutput> output =
        run_tool_watched(shell("sleep 0.2; echo fini; echo souci >&2; exit 3"),
                         std::chrono::milliseconds(5), [&] { return ++looks > 0; });
    ASSERT_TRUE(output.ok());
    EXPECT_FALSE(output->exit_ok);
    EXPECT_EQ(output->stdout_bytes, "fini\n");
    EXPECT_EQ(output->stderr_bytes, "souci\n");
    // The tool sleeps 200 ms and is looked at about every 5 ms, which leaves ample room for a
    // second look.
    EXPECT_GT(looks, 1) << "watched while it ran";

    // A tool that would write for ever, its streams closed, is ended once the watcher has
    // seen enough, and leaves no zombie.
    const fs::path file = root() / "sans-fin";
    // The shell closes both streams, so their end cannot be taken for the end of the tool. The
    // last exec replaces the shell with yes, so the process that gets ended is the writer itself
    // and not its parent.
    output = run_tool_watched(shell("exec >&- 2>&-; exec yes > '" + file.native() + "'"),
                              std::chrono::milliseconds(5), [&] {
                                  std::error_code error;
                                  // Until the file exists, file_size returns the largest value and
                                  // sets the error; without the second condition the first look
                                  // could end the tool too early.
                                  return fs::file_size(file, error) < 100000 || error;
                              });
    ASSERT_TRUE(output.ok());
    EXPECT_FALSE(output->exit_ok);
    // Measured after the runner has returned: growth during the next 100 ms would betray a writer
    // still alive.
    const std::uintmax_t size = fs::file_size(file);
    EXPECT_GE(size, 100000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fs::file_size(file), size) << "nothing writes any more";
    EXPECT_FALSE(has_zombie_child());

    EXPECT_EQ(run_tool_watched({(root() / "absent").native(), {}}, std::chrono::milliseconds(5),
                               [] { return true; })
                  .error(),
              "fichier introuvable");
}

TEST_F(ToolRunnerTest, ArgumentsReachTheToolUnchanged) {
    const fs::path record = root() / "arguments";
    const fs::path fake = testing::write_recording_tool(root() / "fake", record);
    // These are values a shell would split, expand or drop, among them an empty argument and one
    // that looks like an option; all must arrive as given and in order.
    const std::vector<std::string> arguments = {
        "simple",         "with space", "quote\"s", "back\\slash", "$HOME", "`id`",
        "$(touch pwned)", "new\nline",  "",         "-x"};
    const Result<ToolOutput> output = run_tool({fake.native(), arguments});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(testing::recorded_arguments(record), arguments);
    // The file would appear in the current folder if the command substitution had been run.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ToolRunnerTest, OverridesPointTableProgramsAtFakes) {
    const fs::path fake = write_script(root() / "fake-ditto", "echo fake \"$@\"");
    // The override is keyed by the full program path, so the command itself keeps the name of the
    // real tool.
    set_tool_override("/usr/bin/ditto", fake);
    const Result<ToolOutput> output = run_tool({"/usr/bin/ditto", {"a", "b"}});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes, "fake a b\n");
}

// Looks through /proc for a process whose parent is this one and whose state is Z. Entries that
// are not processes, or that vanish during the walk, fail to read and are passed over.
bool has_zombie_child() {
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, ppid;
        // The name is in parentheses and has no blank for the tools started here.
        if (stat >> pid >> name >> state >> ppid && ppid == parent && state == "Z") {
            return true;
        }
    }
    return false;
}

TEST_F(ToolRunnerTest, StartedToolsAreReaped) {
    const fs::path marker = root() / "started";
    start_tool(shell("touch '" + marker.native() + "'"));
    // The marker can exist before its process has been reaped, so both conditions are awaited
    // together; the checks below then tell which one failed.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker) && !has_zombie_child(); }));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(has_zombie_child());
}

TEST(ToolText, DecodesLossilyAndTrimsWhiteSpace) {
    EXPECT_EQ(tool_text(" 200\n"), "200");
    EXPECT_EQ(tool_text("\xC2\xA0"
                        "Dark\xE2\x80\xA8"),
              "Dark");
    // E9 opens a three-byte sequence that the space cuts short, and FF can open none, so each
    // becomes one replacement character.
    EXPECT_EQ(tool_text("caf\xE9 \xFF\n"), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_EQ(tool_text(""), "");
}

} // namespace
} // namespace morvane
