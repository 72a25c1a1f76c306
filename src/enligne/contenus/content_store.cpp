/*
 * Keeps objects as files named by their digest, and lets installs in this process avoid bringing
 * the same content twice. keep, keep_bytes, has and prune work on the files, while claim()
 * registers a digest in the process-wide Fetching set until the claim is destroyed. The two are
 * not linked: wait() returns when the holder lets go, whether or not it stored the object, so a
 * waiter must look with has() afterwards.
 */
#include "enligne/contenus/content_store.h"

#include "base/files.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace morvane {
namespace {

// The contents being brought by this process's installs, whatever the store.
class Fetching {
  public:
    // A local static is built once, even when several threads make the first call together.
    static Fetching& shared() {
        static Fetching fetching;
        return fetching;
    }
    bool claim(const std::string& digest) {
        std::lock_guard guard(lock_);
        // insert reports true only to the caller that added the digest; later callers get false
        // until it is released.
        return fetching_.insert(digest).second;
    }
    void release(const std::string& digest) {
        {
            std::lock_guard guard(lock_);
            fetching_.erase(digest);
        }
        // Waiters for different digests share one condition, so all are woken and each checks its
        // own digest again.
        done_.notify_all();
    }
    void wait(const std::string& digest) {
        std::unique_lock guard(lock_);
        // The condition is tested before sleeping, so a digest already released returns at once.
        done_.wait(guard, [&] { return !fetching_.contains(digest); });
    }

  private:
    std::mutex lock_;
    std::condition_variable done_;
    std::unordered_set<std::string> fetching_;
};

} // namespace

// A digest starting with "ab12" goes to the subfolder "ab", under its full name with ".zst" added.
fs::path ContentStore::path_of(std::string_view sha256) const {
    const std::string digest(sha256);
    return folder_ / digest.substr(0, 2) / (digest + ".zst");
}

bool ContentStore::has(std::string_view sha256) const {
    // symlink_status does not follow links, so a link in that place does not count as an object;
    // neither does a path that cannot be examined.
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path_of(sha256), error));
}

Status ContentStore::keep(std::string_view sha256, const fs::path& object) const {
    const fs::path place = path_of(sha256);
    std::error_code error;
    fs::create_directories(place.parent_path(), error);
    // A folder that could not be created shows up here as a failed rename. The rename replaces an
    // object already there, and `object` must be on the same filesystem as the store.
    fs::rename(object, place, error);
    if (error) {
        return Fail{"Cache : " + system_error_text(error.value())};
    }
    return success();
}

// True means the bytes were written now, false that an object was already there and was left as it
// is.
Result<bool> ContentStore::keep_bytes(std::string_view sha256, std::string_view bytes) const {
    if (has(sha256)) {
        return false;
    }
    const fs::path place = path_of(sha256);
    std::error_code error;
    fs::create_directories(place.parent_path(), error);
    if (error) {
        return Fail{path_text(place.parent_path()) + " : " + system_error_text(error.value())};
    }
    if (Status written = write_file_replacing(place, bytes); !written) {
        return Fail{path_text(place) + " : " + written.error()};
    }
    return true;
}

void ContentStore::prune(std::chrono::hours age) const {
    const auto now = fs::file_time_type::clock::now();
    const auto stale = [&](const fs::path& item) {
        std::error_code error;
        const auto written = fs::last_write_time(item, error);
        // An item whose time cannot be read is not stale, so it is kept.
        return !error && now - written > age;
    };
    for (const std::string& name : list_folder(folder_)) {
        const fs::path item = folder_ / name;
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(item, error))) {
            // Only the objects are removed, not the subfolder they leave empty. A failed removal
            // is passed over and the rest goes on.
            for (const std::string& object : list_folder(item)) {
                if (stale(item / object)) {
                    fs::remove(item / object, error);
                }
            }
        } else if (stale(item)) {
            // An object kept in the store's flat layout of earlier versions.
            fs::remove(item, error);
        }
    }
}

ContentStore::Claim ContentStore::claim(std::string_view sha256) const {
    std::string digest(sha256);
    const bool mine = Fetching::shared().claim(digest);
    return Claim(std::move(digest), mine);
}

ContentStore::Claim::~Claim() {
    // A claim that did not register the digest must not release it: that would wake the waiters
    // while the holder is still at work.
    if (mine_ && held_) {
        Fetching::shared().release(digest_);
    }
}

void ContentStore::Claim::wait() const {
    // The holder returns at once, as waiting for its own release would never end.
    if (!mine_) {
        Fetching::shared().wait(digest_);
    }
}

} // namespace morvane
