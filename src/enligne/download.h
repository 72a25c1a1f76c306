#pragma once

#include "base/cancellation.h"
#include "base/result.h"
#include "catalogue/app_entry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// The name of the k-th downloaded part (1-based): "partie01" … "partie99", "partie100".
std::string part_file_name(std::size_t number);

// Told how many bytes of the archive have arrived, and how many are expected (0: unknown).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Downloads an archive into work/app.zip, whole or part by part, each part and the whole
// checked against their manifests as the bytes arrive; a part is asked for only once the one
// before it is verified. Returns the first failure met. `progress` (may be empty) is called on
// the calling thread as bytes arrive, at most every 100 ms, and once with the final count.
// With `kept_parts` (a folder), verified parts are kept there, and parts already there are
// verified and used instead of being downloaded again. A requested `cancel` ends the transfer
// under way at once, with `cancelled_text`; the parts verified so far stay kept.
Status download_archive(const FileManifest& archive, const fs::path& work,
                        const DownloadProgress& progress = {}, const fs::path& kept_parts = {},
                        const Cancellation& cancel = {});

} // namespace morvane
