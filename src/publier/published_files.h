#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvane::publier {

namespace fs = std::filesystem;

// Republishing must leave untouched what has not changed: servers, mirrors and caches go by
// modification times, and a rewritten file would look new to all of them. So every file of the
// tree is made under a temporary name beside its final place, then either moved over it or,
// when the bytes are the same, thrown away.

// A temporary name beside `destination`, hidden and specific to this process.
fs::path temporary_beside(const fs::path& destination);

// Moves `made` to `destination` unless the destination already holds the same bytes, in which
// case `made` is removed. Returns whether the destination was written.
Result<bool> replace_if_different(const fs::path& made, const fs::path& destination);

// The same for bytes in memory.
Result<bool> write_if_different(const fs::path& destination, std::string_view bytes);

// Copies `length` bytes of `source` from `offset` into a new file `output`.
Status copy_range(const fs::path& source, std::uint64_t offset, std::uint64_t length,
                  const fs::path& output);

// Whether two files hold the same bytes (false when either cannot be read).
bool same_bytes(const fs::path& a, const fs::path& b);

} // namespace morvane::publier
