/*
 * Serves a flat folder of symbolic links through FUSE, with chosen lookups and listing reads
 * failing. The constructor fills the state, mounts the volume and starts a thread running the FUSE
 * loop; the callbacks run there and reach the state through FUSE's private data. The destructor
 * stops the loop and joins the thread before freeing the session. Without FUSE, the same class
 * builds but mounts nothing.
 */
#include "support/flaky_volume.h"

#if MORVANE_TEST_FUSE
#define FUSE_USE_VERSION 35
#include <cerrno>
#include <cstring>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#endif

namespace morvane::testing {

#if MORVANE_TEST_FUSE

// Shared by the test's thread and the FUSE loop. The entries and failures are set before the loop
// starts and only read afterwards; failed_reads changes while the test may read it, hence the
// atomic.
struct FlakyVolume::State {
    fs::path mount_point;
    std::vector<Entry> entries;
    Failures failures;
    std::atomic<int> failed_reads{0};
    fuse* session = nullptr;
    bool mounted = false;
};

namespace {

// Valid only inside a FUSE callback, where the library has a current context.
FlakyVolume::State& state() {
    return *static_cast<FlakyVolume::State*>(fuse_get_context()->private_data);
}

// FUSE passes paths from the volume's root, so "/photo" matches the entry named "photo".
const FlakyVolume::Entry* entry_at(const char* path) {
    for (const FlakyVolume::Entry& entry : state().entries) {
        if (path[0] == '/' && entry.name == path + 1) {
            return &entry;
        }
    }
    return nullptr;
}

void* on_init(fuse_conn_info* connection, fuse_config*) {
    // Plain reads of the listing only: with "plus" reads the kernel would look every entry up
    // as part of the listing, and the entry made to fail would fail the listing itself.
    connection->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    // FUSE takes the value returned here as the new private data; returning null would leave the
    // other callbacks without their state.
    return fuse_get_context()->private_data;
}

int on_getattr(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const FlakyVolume::Entry* entry = entry_at(path);
    if (!entry) {
        return -ENOENT;
    }
    // An I/O error, not "no such file": the entry is listed but cannot be examined.
    if (entry->target.empty()) {
        return -EIO;
    }
    status->st_mode = S_IFLNK | 0777;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(entry->target.native().size());
    return 0;
}

int on_readlink(const char* path, char* buffer, std::size_t size) {
    const FlakyVolume::Entry* entry = entry_at(path);
    if (!entry || entry->target.empty()) {
        return -EIO;
    }
    const std::string& target = entry->target.native();
    // The buffer must also hold the final NUL: a size of 10 takes a target of 9 bytes at most.
    if (size == 0 || target.size() >= size) {
        return -ENAMETOOLONG;
    }
    std::memcpy(buffer, target.c_str(), target.size() + 1);
    return 0;
}

int on_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
               fuse_readdir_flags) {
    FlakyVolume::State& volume = state();
    const auto first = static_cast<std::size_t>(offset); // offsets count the entries handed out
    // The failure is tied to the offset where a read starts, so with batches of 2 `at` should be
    // 0, 2, 4 and so on. With at = 2 and count = 1, the read at 0 gives entries 0 and 1, the first
    // read at 2 fails, and the next one gives entries 2 and 3.
    if (first == volume.failures.at && volume.failed_reads < volume.failures.count) {
        ++volume.failed_reads;
        return -EIO;
    }
    for (std::size_t i = first; i < volume.entries.size() && i < first + volume.failures.batch;
         ++i) {
        struct stat status {};
        // A mode of 0 leaves the type unknown, so a reader that needs it has to look the entry up
        // and meets the failure.
        status.st_mode = volume.entries[i].target.empty() ? 0 : S_IFLNK;
        // The offset given with an entry is where the next read resumes, hence i + 1. A non-zero
        // result means the buffer is full.
        if (fill(buffer, volume.entries[i].name.c_str(), &status, static_cast<off_t>(i + 1),
                 static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    // Success with nothing filled in marks the end of the listing.
    return 0;
}

} // namespace

FlakyVolume::FlakyVolume(const fs::path& mount_point, std::vector<Entry> entries, Failures failures)
    : state_(std::make_unique<State>()) {
    state_->mount_point = mount_point;
    state_->entries = std::move(entries);
    state_->failures = failures;
    fs::create_directories(mount_point);

    fuse_operations operations{};
    operations.init = on_init;
    operations.getattr = on_getattr;
    operations.readlink = on_readlink;
    operations.readdir = on_readdir;
    char program[] = "flaky-volume";
    char* arguments[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    state_->session = fuse_new(&args, &operations, sizeof operations, state_.get());
    fuse_opt_free_args(&args);
    // Failure to set up is not thrown: the session stays null, mounted() answers false and the
    // destructor has nothing to undo.
    if (!state_->session) {
        return;
    }
    if (fuse_mount(state_->session, mount_point.c_str()) != 0) {
        fuse_destroy(state_->session);
        state_->session = nullptr;
        return;
    }
    state_->mounted = true;
    // Started only once mounted. It needs its own thread, since the test would otherwise block on
    // a folder it has to serve itself.
    loop_ = std::thread([session = state_->session] { fuse_loop(session); });
}

FlakyVolume::~FlakyVolume() {
    if (!state_->session) {
        return;
    }
    // Unmounting ends the connection, which ends the loop.
    fuse_exit(state_->session);
    fuse_unmount(state_->session);
    if (loop_.joinable()) {
        loop_.join();
    }
    // Only after the join, because the loop uses the session until it returns.
    fuse_destroy(state_->session);
}

bool FlakyVolume::mounted() const {
    return state_->mounted;
}

int FlakyVolume::failed_reads() const {
    return state_->failed_reads;
}

#else // no FUSE library: nothing is ever mounted

// Empty but complete, as unique_ptr needs the full type to delete it.
struct FlakyVolume::State {};

FlakyVolume::FlakyVolume(const fs::path&, std::vector<Entry>, Failures)
    : state_(std::make_unique<State>()) {}

FlakyVolume::~FlakyVolume() = default;

bool FlakyVolume::mounted() const {
    return false;
}

int FlakyVolume::failed_reads() const {
    return 0;
}

#endif

} // namespace morvane::testing
