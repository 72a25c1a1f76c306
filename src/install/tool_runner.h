#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

struct RunAccount {
    unsigned uid = 0;
    unsigned gid = 0;
    bool operator==(const RunAccount&) const = default;
};

// A program of the tool table and its arguments, each handed to the child as one element of
// its argument vector; no shell takes part unless the program is the shell itself.
struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
    // An open folder the tool starts in (its relative paths are read from it), or -1. A tool
    // given a path relative to a folder held open works in that very folder, whatever becomes
    // of the names above it.
    int working_folder = -1;
    // The account the tool runs as, when not the caller's: its user and its one group, no
    // other. Only the superuser can give one.
    std::optional<RunAccount> account;
    // Open files the tool gets as descriptors 3, 4… ("/dev/fd/3"…), in this order: what it
    // writes without reaching them by any path.
    std::vector<int> given_files;
};

struct ToolOutput {
    bool exit_ok = false; // exited normally with status 0
    std::string stdout_bytes;
    std::string stderr_bytes;
    int exit_code = -1; // the status it exited with; -1 when a signal ended it
};

// Runs the tool with standard input from the null device, captures both output streams in full
// and waits for it. Fails only when the tool cannot start, with the operating system's text.
Result<ToolOutput> run_tool(const ToolCommand& command);

// Runs the tool as run_tool does, and while it runs calls `keep_going` on the calling thread
// about every `interval` (sooner when the tool writes to its streams). When `keep_going` answers
// false the tool is ended at once (killed), waited for, and its output so far returned with
// exit_ok false. A tool that ends by itself is not watched again: the caller looks last.
Result<ToolOutput> run_tool_watched(const ToolCommand& command, std::chrono::milliseconds interval,
                                    const std::function<bool()>& keep_going);

// Runs the tool on the launcher's own output streams and waits for it: whether it exited with 0.
Result<bool> run_tool_status(const ToolCommand& command);

// Starts the tool and returns at once; it is never waited for (but never left a zombie either),
// and a start failure is ignored.
void start_tool(const ToolCommand& command);

// Starts the tool on the launcher's own streams and returns its process id, for a tool that
// lives beside the caller (a worker): the caller waits for it.
Result<int> start_tool_process(const ToolCommand& command);

// Tool output as text: UTF-8 with invalid sequences replaced, white space trimmed at both ends.
std::string tool_text(std::string_view bytes);

// The program actually started for a program of the table: a test's fake tool when one is set,
// otherwise the program that serves for it on this system.
std::string resolve_tool_program(std::string_view table_program);

// Test seam: run `fake` wherever the table names `table_program`.
void set_tool_override(const std::string& table_program, const fs::path& fake);
void clear_tool_overrides();

} // namespace morvane
