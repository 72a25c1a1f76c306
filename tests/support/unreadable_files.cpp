/*
 * Creates files that would trap a careless reader, and checks that a read of a FIFO comes back by
 * itself.
 */
#include "support/unreadable_files.h"

#include "support/isolated_test.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::testing {

std::vector<UnreadableFile> unreadable_files(std::string oversized) {
    return {
        {"FIFO",
         [](const fs::path& path) {
             if (::mkfifo(path.c_str(), 0644) != 0) {
                 throw std::runtime_error("mkfifo failed");
             }
         }},
        {"link to an endless device",
         [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
        {"oversized file",
         [oversized = std::move(oversized)](const fs::path& path) { write_text(path, oversized); }},
    };
}

bool returns_without_waiting(const fs::path& fifo, const std::function<void()>& read) {
    // The async policy forces a real thread; a deferred call would not start until waited for.
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        return true;
    }
    // Opening the write end releases a reader blocked in open, and closing it gives that reader
    // end of file. Non-blocking, this open fails at once if no reader is there.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        ::close(writer);
    }
    done.wait();
    return false;
}

} // namespace morvane::testing
