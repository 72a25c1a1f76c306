/*
 * Writes shell scripts that stand in for the external tools, either to record the arguments they
 * receive or to delay the real program until a gate file appears. What a recording script writes
 * is read back by recorded_arguments, so the two must agree on the format.
 */
#include "support/fake_tool.h"

#include "install/tool_runner.h"
#include "support/isolated_test.h"

#include <string>
#include <vector>

namespace morvane::testing {

fs::path write_script(const fs::path& path, std::string_view body) {
    write_text(path, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

fs::path write_recording_tool(const fs::path& path, const fs::path& record) {
    // Written aside then renamed, so a reader never sees half a record.
    const std::string target = "'" + record.native() + "'";
    // The shell's printf turns \0 into a NUL, a byte no argument can contain, so spaces and line
    // breaks survive.
    return write_script(path, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + target +
                                  ".part && mv " + target + ".part " + target);
}

std::vector<std::string> recorded_arguments(const fs::path& record) {
    const std::string bytes = read_text(record);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each NUL ends one argument: "a\0\0b\0" gives "a", "" and "b". Bytes after the last NUL are
    // ignored.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(bytes.substr(start, end - start));
    }
    return arguments;
}

void hold_tool_until(const std::string& table_program, const fs::path& gate,
                     const fs::path& folder) {
    // Looked up before the override is set, so the script runs the program in use until now.
    const std::string real = resolve_tool_program(table_program);
    const fs::path held = folder / ("held-" + fs::path(table_program).filename().native());
    // exec replaces the waiting shell, so the real tool keeps its process id and its exit status
    // reaches the caller.
    write_script(held, "while [ ! -e '" + gate.native() + "' ]; do sleep 0.02; done; exec '" +
                           real + "' \"$@\"");
    set_tool_override(table_program, held);
}

} // namespace morvane::testing
