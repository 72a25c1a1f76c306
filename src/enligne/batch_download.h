#pragma once

#include "base/cancellation.h"
#include "base/result.h"
#include "install/tools.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Many small files of the server, several per curl run: one connection brings them all, rather
// than one connection and one process each.
namespace morvane {

namespace fs = std::filesystem;

struct BatchFile {
    std::string url;
    fs::path output;
    std::uint64_t size = 0; // exactly what the file must hold
};

// Called with the bytes received so far by the batch, as they come.
using BatchProgress = std::function<void(std::uint64_t received)>;

// Downloads the files with the transport rules of every download (https kept, time bounds); a
// file that grows past its size ends the run at once. Per file: success when the server answered
// 200 and the file holds exactly its size (its content is the caller's to verify), else why not.
// Fails as a whole only when curl cannot run, or with `cancelled_text` when `cancel` is requested
// (the run is ended at once).
Result<std::vector<Status>> download_batch(const std::vector<BatchFile>& files,
                                           const BatchProgress& progress,
                                           const Cancellation& cancel = {});

} // namespace morvane
