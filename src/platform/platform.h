#pragma once

#include <spawn.h>
#include <string>
#include <string_view>

// What differs between macOS and the other systems the launcher builds on. Plain C++ only:
// each system has its own implementation file, chosen by the build.
namespace morvane::platform {

// The program that serves for a program of the macOS tool table (its path as the table
// writes it). On macOS this is the program itself; elsewhere the launcher's own stand-in.
std::string native_tool_program(std::string_view table_program);

// Makes a child started with these spawn settings inherit no descriptor of the launcher other
// than standard input, output and error.
void close_other_descriptors(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes,
                             short& flags);

} // namespace morvane::platform
