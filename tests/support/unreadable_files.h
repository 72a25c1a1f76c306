#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// What a reader of small regular files must refuse, neither waiting nor reading without end: a
// FIFO (opening it to read waits for a writer), a link to an endless device, and a regular file
// holding `oversized`.
struct UnreadableFile {
    const char* what;
    std::function<void(const fs::path&)> make;
};
std::vector<UnreadableFile> unreadable_files(std::string oversized);

// Runs `read` on another thread and says whether it returned within a few seconds. When it did
// not (stuck opening the FIFO at `fifo`), the FIFO's other end is opened to let it go, so that a
// reader that waits fails the test instead of hanging it.
bool returns_without_waiting(const fs::path& fifo, const std::function<void()>& read);

} // namespace morvane::testing
