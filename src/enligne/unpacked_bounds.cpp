/*
 * Computes ceilings for unpacking in 64-bit arithmetic that stops at the maximum instead of
 * wrapping round to a small limit.
 */
#include "enligne/unpacked_bounds.h"

#include <algorithm>
#include <limits>

namespace morvane {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

} // namespace

std::uint64_t unpacked_bytes_limit(std::uint64_t archive_bytes) {
    constexpr std::uint64_t floor = 256ull << 20;
    constexpr std::uint64_t ratio = 100;
    // Compared by division, since the product itself could wrap. 1 MiB scales to 100 MiB and gets
    // the floor; 10 MiB gets 1000 MiB.
    const std::uint64_t scaled = archive_bytes > std::numeric_limits<std::uint64_t>::max() / ratio
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : archive_bytes * ratio;
    return std::max(floor, scaled);
}

// 10 paths allow 36 items.
std::uint64_t unpacked_entries_limit(std::uint64_t paths) {
    return saturating_add(saturating_add(paths, paths), 16);
}

} // namespace morvane
