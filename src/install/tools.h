#pragma once

#include "install/tool_runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every tool invocation of the launcher, one function per use, each building the program and
// arguments exactly as the tool expects them. Values from outside are always separate
// arguments, or escaped inside the script texts that must carry them.
namespace morvane::tools {

namespace fs = std::filesystem;

// Copies a bundle; ditto creates the destination's missing parents.
ToolCommand copy_bundle(const fs::path& source, const fs::path& destination);
// Unpacks a zip archive into a folder.
ToolCommand unzip_archive(const fs::path& archive, const fs::path& destination_folder);
ToolCommand clear_quarantine(const fs::path& bundle);
ToolCommand register_bundle(const fs::path& bundle);
// Succeeds when a process whose name is exactly `executable` runs.
ToolCommand find_running(std::string_view executable);
ToolCommand ask_app_to_quit(std::string_view bundle_id);
// The Finder moves the item to the Trash.
ToolCommand finder_delete(const fs::path& item);
ToolCommand choose_folder(std::string_view prompt);
ToolCommand open_app(const fs::path& bundle);
ToolCommand reveal_in_finder(const fs::path& bundle);
// Opens a new instance of the bundle one second later, from a process that outlives the caller.
ToolCommand relaunch_after_delay(const fs::path& bundle);
ToolCommand download(const fs::path& output, std::string_view url);
ToolCommand convert_icon_to_png(const fs::path& icon, const fs::path& output);
ToolCommand read_appearance();

// A double-quoted AppleScript string literal holding `value` unchanged.
std::string applescript_string(std::string_view value);

// The folder the user chose, from the chooser's output; nothing when the user cancelled.
std::optional<fs::path> chosen_folder(const ToolOutput& output);

} // namespace morvane::tools
