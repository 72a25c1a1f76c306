#pragma once

#include "app/run_scope.h"
#include "base/files.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

// One app's installs, tidies and uninstalls never overlap, whatever starts them and whoever runs
// it: the window, the station tool, two tools, under any user or HOME. Each holds, for its whole
// length, an advisory lock on a file named after the app in the hidden folder ".morvane-verrous"
// of the folder its bundle lies or goes in: every user who may work in that folder reaches the
// same file. The system lets the lock go with the process, however that ends.
namespace morvane {

inline constexpr const char* locks_folder_name = ".morvane-verrous";

class AppLock {
  public:
    // The app's lock in `folder`; nothing when another task holds it; a failure text when no
    // lock can be had there (a task never goes on unguarded).
    // The superuser's run for the whole Mac opens the folder only when nobody else can change it.
    static Result<std::optional<AppLock>>
    take(const std::string& bundle_id, const std::filesystem::path& folder, const RunScope& scope);
    AppLock(AppLock&& other) noexcept;
    AppLock& operator=(AppLock&&) = delete;
    AppLock(const AppLock&) = delete;
    ~AppLock();

  private:
    explicit AppLock(int fd) : fd_(fd) {}
    int fd_;
};

// The app's lock file in `folder`, made when missing, as `take` opens it; not locked.
Result<Descriptor> open_app_lock_file(const std::string& bundle_id,
                                      const std::filesystem::path& folder, const RunScope& scope);

// "{name} : déjà en cours ailleurs."
std::string busy_elsewhere_text(const std::string& name);

// "{name} : verrou impossible dans {folder} ({why})."
std::string no_lock_text(const std::string& name, const std::filesystem::path& folder,
                         const std::string& why);

// Takes the app's lock and runs `work` while holding it; otherwise why not, as a failure.
template <class Work>
auto while_locked(const std::string& name, const std::string& bundle_id,
                  const std::filesystem::path& folder, const RunScope& scope, Work&& work)
    -> decltype(work()) {
    const Result<std::optional<AppLock>> lock = AppLock::take(bundle_id, folder, scope);
    if (!lock) {
        return Fail{no_lock_text(name, folder, lock.error())};
    }
    if (!*lock) {
        return Fail{busy_elsewhere_text(name)};
    }
    return work();
}

} // namespace morvane
