#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in 1 MiB blocks.
Result<std::string> file_sha256(const fs::path& path);

// Checks a downloaded file against its manifest: its size when one is given, then its SHA-256.
Status verify_file(const fs::path& path, const FileManifest& manifest);

// "Téléchargement incomplet (…)": a file that does not have the size it should.
std::string incomplete_text(std::uint64_t size, std::uint64_t expected);

// The two halves of that check, for bytes whose size and digest are already known.
Status check_size(std::uint64_t size, const FileManifest& manifest);
Status check_digest(const std::string& sha256, const FileManifest& manifest);

} // namespace morvane
