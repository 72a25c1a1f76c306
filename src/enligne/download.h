#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"

#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// The name of the k-th downloaded part (1-based): "partie01" … "partie99", "partie100".
std::string part_file_name(std::size_t number);

// Downloads an archive into work/app.zip, whole or part by part, each part and the whole
// checked against their manifests. Returns the first failure met.
Status download_archive(const FileManifest& archive, const fs::path& work);

} // namespace morvane
