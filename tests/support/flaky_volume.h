#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// A folder served by a file system of the test's own (FUSE, in this process) that behaves like a
// flaky network volume: its listing is handed out a few entries per read, and the read at one
// place fails with an I/O error a given number of times before it answers. Each entry is a
// symbolic link to a real path, or, without a target, an entry whose status fails.
class FlakyVolume {
  public:
    struct Entry {
        std::string name;
        fs::path target; // empty: looking the entry up fails with an I/O error
    };
    struct Failures {
        std::size_t at = 0;    // index of the first entry of the failing read
        int count = 1;         // failures before that read answers; a large count never does
        std::size_t batch = 2; // entries handed out per read
    };

    // Mounts the volume on `mount_point` (created); see `mounted`.
    FlakyVolume(const fs::path& mount_point, std::vector<Entry> entries, Failures failures);
    ~FlakyVolume();
    FlakyVolume(const FlakyVolume&) = delete;
    FlakyVolume& operator=(const FlakyVolume&) = delete;

    // False when this machine lets no test mount a FUSE file system.
    bool mounted() const;

    // How many reads of the listing have failed so far.
    int failed_reads() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
    std::thread loop_;
};

} // namespace morvane::testing
