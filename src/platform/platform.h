#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <vector>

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

// Closes every descriptor from `first` on, in a child between fork and exec: only system calls,
// nothing that allocates. `table_size` is the descriptor table's size, read before the fork.
void close_descriptors_from(int first, int table_size);

// The path of the running launcher's main executable, when the system tells it.
std::optional<std::filesystem::path> running_executable_path();

// Gives a folder a custom icon made from PNG bytes; false when the system refuses or the image
// cannot be built. Afterwards the folder holds its custom-icon file, "Icon" and a carriage return.
bool set_folder_icon(const std::filesystem::path& folder, std::string_view png);

// Swaps two existing names on one file system in one step: each then names what the other
// named, and at no instant does either name nothing. Returns 0, or the system's error number
// (EINVAL, ENOTSUP or ENOSYS where the file system or the kernel cannot swap).
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// The same for names in open folders (each name looked up in its folder, never followed).
int exchange_at(int folder_a, const char* a, int folder_b, const char* b);

// Makes `name` in the open folder `folder` a clone of the open regular file `source`: a new file
// that shares the source's blocks until either is written, where the file system can (APFS,
// Btrfs, XFS). The name must not exist; it is never followed. Returns 0, or the system's error
// number (EOPNOTSUPP, EXDEV… where no clone can be made), leaving nothing at the name.
int clone_file_at(int source, int folder, const char* name);

// Gives the open file `to` the extended attributes of the open file `from` (a file's own metadata,
// as a copy of the Finder keeps it; not its access control list), where the file system keeps
// them; those that cannot be copied are left out.
void copy_extended_attributes(int from, int to);

// A process of this user's: its name as the system keeps it (cut to `process_name_limit` bytes
// where the system cuts it), and the first words of its command line.
struct OwnProcess {
    std::string name;
    std::vector<std::string> arguments;
};

// The running processes of the user the launcher runs as, in one look (the process table,
// not a tool run per app).
std::vector<OwnProcess> own_processes();

// A running process, as far as this user may see it: its owner and the program it runs, the
// executable's own path (on Linux, for a script run by a shell of the system, the script's path
// too, resolved).
struct RunningProgram {
    unsigned uid = 0;
    std::vector<std::filesystem::path> programs;
};

// Every process whose program this user may look at: the superuser sees every user's.
std::vector<RunningProgram> running_programs();

// The group whose members administer the system (macOS's "admin"), where it has one: a folder
// of the superuser's that this group may write in (macOS's /Applications) is still theirs.
std::optional<unsigned> administrators_group();

// How many bytes of a program's file name the system keeps as the name of its process (the name
// that pgrep matches without -f); longer names are cut, even inside a UTF-8 character.
std::size_t process_name_limit();

// The version of macOS the station runs ("14.2.1"), against which the catalogue's minimums are
// judged; nothing where it is not macOS (every version is then taken to run). Test seam: a
// version set here is answered instead.
std::optional<std::string> system_version();
void set_system_version(std::optional<std::string> version);

// What tells this computer from every other, whatever its host name (imaged Macs often share
// one): macOS's hardware UUID, Linux's machine-id. Nothing when the system does not say.
std::optional<std::string> station_identity();

enum class SystemTheme { Dark, Light, Unknown };

// The appearance the system reports for the window (dark, light, or nothing known).
SystemTheme system_theme();

// Replaces the application's icon in the Dock with an image made from PNG bytes (no icon when
// the bytes are not an image). Systems without a Dock hand the bytes to the handler the window
// shell registered, which makes them the window's icon.
void set_dock_icon(std::string_view png);
void set_dock_icon_handler(std::function<void(std::string_view png)> handler);

// The number of updates available, as the Dock icon's badge (none for 0). Systems without a Dock
// hand it to the handler the window shell registered, which shows it in the window's title.
void set_update_badge(std::size_t updates);
void set_update_badge_handler(std::function<void(std::size_t updates)> handler);

} // namespace morvane::platform
