/*
 * Runs real child processes through run_tool, run_tool_status, run_tool_watched and start_tool,
 * and checks what comes back. A program that cannot start gives a failed Result, while one that
 * starts and ends badly gives an ok Result with exit_ok false. Scripts built by shell() play the
 * tools, and IsolatedTest supplies the root() folder where they leave their traces. Several cases
 * look at the system itself through /proc, for inherited descriptors and for zombies. The account
 * case needs the superuser and is skipped otherwise.
 */
#include "enligne/transfer_account.h"
#include "install/tool_runner.h"
#include "support/eventually.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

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

bool has_zombie_child();

// The script travels as one argument after -c, so /bin/sh alone interprets its quotes and
// redirections.
ToolCommand shell(const std::string& script) {
    return {"/bin/sh", {"-c", script}};
}

TEST_F(ToolRunnerTest, ExitStatusBecomesExitOk) {
    struct Case {
        const char* script;
        bool exit_ok;
    };
    // The last script kills its own shell, so there is no exit code at all; that still counts as a
    // tool that ran, with exit_ok false, and not as a start failure.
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
    // 3,000,000 bytes before the standard output and 1,000 after it: the error stream must still
    // be read once the other has been filled.
    EXPECT_EQ(output->stderr_bytes, std::string(3001000, 'e'));
}

TEST_F(ToolRunnerTest, StartFailuresCarryTheSystemText) {
    const fs::path not_executable = root() / "plain-file";
    testing::write_text(not_executable, "data");
    struct Case {
        std::string program;
        std::string text;
    };
    // One path does not exist, the other exists without execute permission; both fail before any
    // program runs, so the error is the system's text and not a tool's output.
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

// The watcher is asked every 5 ms and its true means "go on", so the tool is left to end by itself
// and the result can be compared with run_tool's.
Result<ToolOutput> run_watched_to_end(const ToolCommand& command) {
    return run_tool_watched(command, std::chrono::milliseconds(5), [] { return true; });
}

// With no arguments cat copies its standard input until the end, so it would hang on an inherited
// terminal; empty output and a good exit show that the input ended at once.
TEST_F(ToolRunnerTest, StandardInputIsTheNullDevice) {
    const Result<ToolOutput> output = run_tool({"/bin/cat", {}});
    ASSERT_TRUE(output.ok());
    EXPECT_TRUE(output->exit_ok);
    EXPECT_EQ(output->stdout_bytes, "");
    const Result<ToolOutput> watched = run_watched_to_end({"/bin/cat", {}});
    ASSERT_TRUE(watched.ok());
    EXPECT_TRUE(watched->exit_ok);
    EXPECT_EQ(watched->stdout_bytes, "");
    // At end of input read fails, which makes the test command succeed: a true status here means
    // there was nothing to read.
    const Result<bool> status = run_tool_status(shell("read line; test $? -ne 0"));
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(*status);
}

TEST_F(ToolRunnerTest, ChildrenInheritNoOtherDescriptor) {
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // Below 3 the descriptor would pass for a standard stream in the listings and the case would
    // prove nothing.
    ASSERT_GE(leaked, 3);
    // $$ is the process id of the started shell, so the listing is taken from the child and not
    // from this test.
    const Result<ToolOutput> output = run_tool(shell("ls /proc/$$/fd"));
    const Result<ToolOutput> watched = run_watched_to_end(shell("ls /proc/$$/fd"));
    ::close(leaked);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes, "0\n1\n2\n");
    ASSERT_TRUE(watched.ok());
    EXPECT_EQ(watched->stdout_bytes, "0\n1\n2\n");
}

// A tool given to another account runs with that account's rights alone, and reaches only the
// files it was handed: its descriptors 3, 4…, and nothing else the launcher holds.
TEST_F(ToolRunnerTest, AToolGivenToAnAccountHasItsRightsAndTheFilesItIsGivenOnly) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser gives a tool to another account";
    }
    const Result<RunAccount> nobody = find_transfer_account(std::string("nobody"));
    ASSERT_TRUE(nobody) << nobody.error();
    // Mode 0701: the other account may pass through root() to a path it knows, but can neither
    // list it nor create files in it. Without the execute bit, the refusals below would come from
    // root() and not from the folders being tried.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::others_exec);
    // A user's home (theirs alone) and a folder of the superuser's, as an install folder is.
    const fs::path home = root() / "marie";
    testing::write_text(home / "notes.txt", "à marie");
    ::chown(home.c_str(), 4243, 4243);
    ::chown((home / "notes.txt").c_str(), 4243, 4243);
    ::chmod(home.c_str(), 0700);
    const fs::path installs = root() / "Applications";
    fs::create_directories(installs);
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    Result<Descriptor> first = make_incoming_file(root(), *nobody);
    Result<Descriptor> second = make_incoming_file(root(), *nobody);
    ASSERT_TRUE(first && second);
    // The position in the list decides the number: second becomes descriptor 3 and first becomes
    // 4, the reverse of the order they were made in. After -c, "sh" is $0, so home is $1 and
    // installs is $2. Each forbidden action prints a word only when it succeeds.
    const Result<ToolOutput> output =
        run_tool(given_to(*nobody,
                          {"/bin/sh",
                           {"-c",
                            "id -u; id -G; ls /proc/$$/fd | tr '\\n' ' '; echo;"
                            "(cat \"$1/notes.txt\") 2>/dev/null && echo lu;"
                            "(: > \"$2/planté\") 2>/dev/null && echo écrit;"
                            "echo un > /dev/fd/3; echo deux > /dev/fd/4",
                            "sh", home.native(), installs.native()}},
                          {second->get(), first->get()}));
    ::close(leaked);
    ASSERT_TRUE(output) << output.error();
    // A single group after the uid shows that the superuser's other groups were dropped. The
    // descriptor list stops at 4, so leaked did not pass, and neither "lu" nor "écrit" follows.
    EXPECT_EQ(output->stdout_bytes,
              std::to_string(nobody->uid) + "\n" + std::to_string(nobody->gid) + "\n0 1 2 3 4 \n")
        << output->stderr_bytes;
    EXPECT_TRUE(testing::tree_of(installs).empty());
    // pread at offset 0 reads from the start of the file wherever the descriptor's own position
    // stands.
    const auto held = [](int fd) {
        char bytes[16] = {};
        const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
        return std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
    };
    EXPECT_EQ(held(second->get()), "un\n") << output->stderr_bytes;
    EXPECT_EQ(held(first->get()), "deux\n");
    // What it wrote is copied out, bounded by what it should hold.
    ASSERT_TRUE(copy_incoming(first->get(), root() / "copie", 2));
    // With a limit of 2, the five bytes of "deux" and its line break are cut after three: one byte
    // past the limit, so a file that is too long still shows as longer than expected.
    EXPECT_EQ(testing::read_text(root() / "copie"), "deu");

    // Started in a folder held open, which it may write in though no path above lets it.
    const fs::path walled = root() / "muré";
    fs::create_directories(walled / "dedans");
    ::chmod(walled.c_str(), 0700);
    ::chown((walled / "dedans").c_str(), nobody->uid, nobody->gid);
    // Opened while still the superuser: the other account could not reach this folder by its path,
    // since the parent is 0700 and not its own.
    const Descriptor inside(::open((walled / "dedans").c_str(), O_RDONLY | O_DIRECTORY));
    ToolCommand write_here = given_to(*nobody, {"/bin/sh", {"-c", "echo ici > trace"}}, {});
    // working_folder is a descriptor number and not a path, so inside must stay open until the
    // tool has started.
    write_here.working_folder = inside.get();
    const Result<ToolOutput> wrote = run_tool(write_here);
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_TRUE(wrote->exit_ok) << wrote->stderr_bytes;
    EXPECT_EQ(testing::read_text(walled / "dedans/trace"), "ici\n");
    // A folder it cannot start in is said, as a start failure.
    ToolCommand nowhere = write_here;
    // A number no open descriptor is expected to have; the rest of the command is the one that
    // just worked, so the folder alone explains the failure.
    nowhere.working_folder = 999;
    EXPECT_FALSE(run_tool(nowhere));

    // Naming root gives no account, just as an unknown name does, so a tool cannot be handed over
    // with the superuser's rights this way.
    const Result<RunAccount> superuser = find_transfer_account(std::string("root"));
    EXPECT_FALSE(superuser);
    EXPECT_FALSE(find_transfer_account(std::string("personne-de-ce-nom")));
}

TEST_F(ToolRunnerTest, AWatchedToolRunsToItsEndOrIsEndedByItsWatcher) {
    // Ends by itself: its output and status, as run_tool gives them.
    int looks = 0;
    // The condition holds from the first look, so the watcher only counts. The 0.2 s sleep leaves
    // room for some forty looks at 5 ms; two are enough to pass, which tolerates a slow machine.
    Result<ToolOutput> output =
        run_tool_watched(shell("sleep 0.2; echo fini; echo souci >&2; exit 3"),
                         std::chrono::milliseconds(5), [&] { return ++looks > 0; });
    ASSERT_TRUE(output.ok());
    EXPECT_FALSE(output->exit_ok);
    EXPECT_EQ(output->stdout_bytes, "fini\n");
    EXPECT_EQ(output->stderr_bytes, "souci\n");
    EXPECT_GT(looks, 1) << "watched while it ran";

    // A tool that would write for ever, its streams closed, is ended once the watcher has
    // seen enough, and leaves no zombie.
    const fs::path file = root() / "sans-fin";
    // Closing both streams first makes the pipes end while the tool still runs, so their end
    // cannot be taken for the tool's. The second exec turns the shell into yes: otherwise ending
    // the shell alone could leave yes writing.
    output = run_tool_watched(shell("exec >&- 2>&-; exec yes > '" + file.native() + "'"),
                              std::chrono::milliseconds(5), [&] {
                                  std::error_code error;
                                  // Until the file exists, file_size returns the largest value and
                                  // sets error; testing error afterwards keeps the watch going
                                  // instead of ending the tool too early.
                                  return fs::file_size(file, error) < 100000 || error;
                              });
    ASSERT_TRUE(output.ok());
    EXPECT_FALSE(output->exit_ok);
    const std::uintmax_t size = fs::file_size(file);
    EXPECT_GE(size, 100000u);
    // A writer that survived would make the file grow during this pause.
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
    // Each of these would be altered by a shell or by joining and splitting on blanks: $HOME
    // expanded, the commands run, the line break taken as a separator, the empty argument lost.
    const std::vector<std::string> arguments = {
        "simple",         "with space", "quote\"s", "back\\slash", "$HOME", "`id`",
        "$(touch pwned)", "new\nline",  "",         "-x"};
    const Result<ToolOutput> output = run_tool({fake.native(), arguments});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(testing::recorded_arguments(record), arguments);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ToolRunnerTest, OverridesPointTableProgramsAtFakes) {
    const fs::path fake = write_script(root() / "fake-ditto", "echo fake \"$@\"");
    // The override is keyed by the exact program path, so the command keeps its real name and only
    // the file that runs changes.
    set_tool_override("/usr/bin/ditto", fake);
    const Result<ToolOutput> output = run_tool({"/usr/bin/ditto", {"a", "b"}});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes, "fake a b\n");
}

// Reads the first four fields of each /proc/<pid>/stat: pid, name, state, parent. Entries without
// such a file, or whose process has just gone, fail the extraction and are skipped. State Z with
// this process as parent is a child that ended but was not waited for.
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
    // start_tool does not wait for the tool. The marker appears before touch has ended and been
    // reaped, so both conditions are polled together; the checks after it tell which one failed.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker) && !has_zombie_child(); }));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(has_zombie_child());
}

TEST(ToolText, DecodesLossilyAndTrimsWhiteSpace) {
    EXPECT_EQ(tool_text(" 200\n"), "200");
    // A no-break space and a line separator count as white space too. The literal is split because
    // D and a are hexadecimal digits and would be read as part of the escape before them.
    EXPECT_EQ(tool_text("\xC2\xA0"
                        "Dark\xE2\x80\xA8"),
              "Dark");
    // The bytes E9 and FF are not valid UTF-8 here; each becomes one replacement character, and
    // the text around them is kept.
    EXPECT_EQ(tool_text("caf\xE9 \xFF\n"), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_EQ(tool_text(""), "");
}

} // namespace
} // namespace morvane
