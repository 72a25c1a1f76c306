#pragma once

#include "install/tool_runner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// `text` as an extended regular expression (what pgrep reads) that matches only itself.
std::string regex_literal(std::string_view text);
ToolCommand ask_app_to_quit(std::string_view bundle_id);
// A notification in the user's session: the title and the text reach the script as its
// arguments, never inside its text.
ToolCommand notify(std::string_view title, std::string_view text);
// The same command run by the superuser in the session of another user, as that user: what the
// superuser's agent asks of an app a user has open (quit, reopen) reaches that user's app.
ToolCommand as_user(unsigned uid, const ToolCommand& command);
// The Finder moves the item to the Trash.
ToolCommand finder_delete(const fs::path& item);
ToolCommand choose_folder(std::string_view prompt);
ToolCommand open_app(const fs::path& bundle);
ToolCommand reveal_in_finder(const fs::path& bundle);
// Opens a new instance of the bundle one second later, from a process that outlives the caller.
ToolCommand relaunch_after_delay(const fs::path& bundle);
// How patient a transfer is: how long the connection may take to be made, the slowest pace
// kept up and for how long before the transfer is ended, and how many times curl tries again
// after a passing failure. The server's: 30 seconds to connect, and a transfer slower than
// 1 KiB/s for a whole minute is ended, so that a stalled server holds nothing for long while a
// slow link that moves still finishes; twice again.
struct TransferPace {
    int connect_seconds = 30;
    int slowest_bytes_per_second = 1024;
    int slow_seconds = 60;
    int retries = 2;
};

// Downloads one URL into one file within `max_seconds`, at that pace.
ToolCommand download(const fs::path& output, std::string_view url, std::uint64_t max_seconds = 900,
                     const TransferPace& pace = {});
// Several files of one server in one run (one connection), each URL into its file, with the same
// rules; the HTTP status of each transfer is printed on a line of its own, in order.
struct DownloadTarget {
    fs::path output;
    std::string url;
};
ToolCommand download_many(const std::vector<DownloadTarget>& targets, std::uint64_t max_seconds,
                          const TransferPace& pace = {});
ToolCommand convert_icon_to_png(const fs::path& icon, const fs::path& output);
ToolCommand read_appearance();

// A double-quoted AppleScript string literal holding `value` unchanged.
std::string applescript_string(std::string_view value);

// The folder the user chose, from the chooser's output; nothing when the user cancelled.
std::optional<fs::path> chosen_folder(const ToolOutput& output);

} // namespace morvane::tools
