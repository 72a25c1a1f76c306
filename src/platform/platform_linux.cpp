#include "platform/platform.h"

#include <array>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace morvane::platform {
namespace {

// macOS tools that Linux lacks, and the stand-in of ours that does what the launcher needs of
// each. The other tools of the table (curl, pgrep, sh) are used as they are.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> standins = {{
    {"/usr/bin/ditto", "ditto"},
    {"/usr/bin/xattr", "xattr"},
    {"/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
     "Support/lsregister",
     "lsregister"},
    {"/usr/bin/osascript", "osascript"},
    {"osascript", "osascript"},
    {"/usr/bin/open", "open"},
    {"/usr/bin/sips", "sips"},
    {"/usr/bin/defaults", "defaults"},
    {"/bin/launchctl", "launchctl"},
    {"/usr/bin/sudo", "sudo"},
}};

} // namespace

// An installed launcher finds its stand-ins beside it (bin/ and libexec/morvane-launcher/);
// a launcher run from its build folder uses the build's stand-ins.
const std::string& standins_folder() {
    static const std::string folder = [] {
        if (const auto executable = running_executable_path()) {
            const auto installed =
                executable->parent_path().parent_path() / "libexec" / "morvane-launcher";
            std::error_code error;
            if (std::filesystem::is_directory(installed, error)) {
                return installed.native();
            }
        }
        return std::string(MORVANE_STANDINS_DIR);
    }();
    return folder;
}

std::string native_tool_program(std::string_view table_program) {
    for (const auto& [program, standin] : standins) {
        if (program == table_program) {
            return standins_folder() + "/" + std::string(standin);
        }
    }
    return std::string(table_program);
}

void close_other_descriptors(posix_spawn_file_actions_t& actions, posix_spawnattr_t&, short&) {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

void close_descriptors_from(int first, int table_size) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) != 0) {
        for (int fd = first; fd < table_size; ++fd) {
            ::close(fd);
        }
    }
}

std::optional<std::filesystem::path> running_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

bool set_folder_icon(const std::filesystem::path& folder, std::string_view png) {
    // Linux desktops have no folder-icon resource: the image itself becomes the icon file,
    // which is also the marker that the folder has its icon.
    constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
    if (png.substr(0, png_signature.size()) != png_signature) {
        return false;
    }
    const auto path = folder / "Icon\r";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    while (!png.empty()) {
        const ssize_t count = ::write(fd, png.data(), png.size());
        if (count <= 0) {
            written = false;
            break;
        }
        png.remove_prefix(static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
    }
    return written;
}

namespace {

// What the window asked to be told, set and called from any thread.
template <typename Value> class Handler {
  public:
    void set(std::function<void(Value)> handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }
    void call(Value value) {
        std::lock_guard guard(lock_);
        if (handler_) {
            handler_(value);
        }
    }

  private:
    std::mutex lock_;
    std::function<void(Value)> handler_;
};

Handler<std::string_view> dock_icon_handler;
Handler<std::size_t> badge_handler;

} // namespace

SystemTheme system_theme() {
    return SystemTheme::Unknown;
}

void set_dock_icon(std::string_view png) {
    dock_icon_handler.call(png);
}

void set_dock_icon_handler(std::function<void(std::string_view png)> handler) {
    dock_icon_handler.set(std::move(handler));
}

void set_update_badge(std::size_t updates) {
    badge_handler.call(updates);
}

void set_update_badge_handler(std::function<void(std::size_t updates)> handler) {
    badge_handler.set(std::move(handler));
}

} // namespace morvane::platform
