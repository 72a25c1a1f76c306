#pragma once

#include <filesystem>
#include <optional>
#include <string>

// One app's installs, tidies and uninstalls never overlap, whatever starts them: the window, the
// station tool, or two tools. Each holds, for its whole length, an advisory lock on a file of
// the cache folder named after the app; the system lets it go with the process, however that
// ends.
namespace morvane {

class AppLock {
  public:
    // The app's lock, or nothing when another task holds it.
    static std::optional<AppLock> take(const std::string& bundle_id);
    AppLock(AppLock&& other) noexcept;
    AppLock& operator=(AppLock&&) = delete;
    AppLock(const AppLock&) = delete;
    ~AppLock();

  private:
    explicit AppLock(int fd) : fd_(fd) {}
    int fd_;
};

// "{name} : déjà en cours ailleurs."
std::string busy_elsewhere_text(const std::string& name);

// The folder of the locks' files.
std::filesystem::path app_locks_dir();

} // namespace morvane
