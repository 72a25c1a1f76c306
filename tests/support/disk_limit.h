#pragma once

#include <csignal>
#include <sys/resource.h>

namespace morvane::testing {

// A file-size limit on this process and the tools it starts, as a full disk would impose.
class DiskLimit {
  public:
    explicit DiskLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN); // writes then fail with EFBIG
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }

  private:
    rlimit saved_{};
    void (*saved_signal_)(int);
};

} // namespace morvane::testing
