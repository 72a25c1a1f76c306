#pragma once

#include "base/cancellation.h"
#include "base/result.h"
#include "enligne/server.h"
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
//
// How a run's files are followed while they arrive. With `sinks` (one per file), each file's
// bytes are handed to its sink as they arrive, the files in their order: a file's once those
// before it are whole. A sink that fails ends the run (that file's outcome is its failure, and
// the files after it get none of their bytes), and so does a file curl starts over, whose sink
// has had bytes that are no longer the file's. `written` is told of each file once curl has
// written all its bytes (its sink may not have them all yet: it reads the file through a
// descriptor of its own, wherever the file is moved meanwhile).
struct BatchFollow {
    std::vector<ByteSink> sinks;
    std::function<void(std::size_t file)> written;
};

Result<std::vector<Status>> download_batch(const std::vector<BatchFile>& files,
                                           const BatchProgress& progress,
                                           const Cancellation& cancel = {},
                                           const BatchFollow& follow = {});

} // namespace morvane
