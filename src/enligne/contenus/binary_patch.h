#pragma once

#include "base/result.h"
#include "enligne/contenus/zstd_codec.h"

#include <cstdint>
#include <string>
#include <string_view>

// A changed file sent as the differences from its older self, the way suffix-array binary diffs
// work: runs of the new file matched, approximately, against places of the old one (a suffix
// array of the old file finds them), each run's bytes sent as their differences from the old
// bytes (mostly zeros in machine code, where a moved address changes a few bytes here and
// there), and the bytes no run covers sent as they are. Three streams, each compressed with
// zstd:
//
//   "MVBPATCH" (8 bytes)
//   the new file's size, then the compressed sizes of the three streams (4 × 8 bytes, little
//   endian)
//   the control stream: for each run, three numbers (LEB128; the last one zigzag-signed): the
//   bytes of the run, the bytes sent as they are after it, and how far the place in the old file
//   moves after them
//   the difference stream: the runs' bytes, each the new byte minus the old one (mod 256)
//   the literal stream: the bytes sent as they are
namespace morvane {

inline constexpr std::string_view binary_patch_magic = "MVBPATCH";

// The patch that makes `now` from `before`, each stream compressed at `level` (zstd's, 1 to 19).
// Files of 2 GiB and more are refused (the suffix array's indexes are 32 bits).
Result<std::string> make_binary_patch(std::string_view before, std::string_view now, int level);

// The file a patch makes from `before`, which must be `expected_size` bytes: every length, count
// and place the patch gives is checked against the sizes it may have before it is used, and
// nothing is allocated from a size the patch alone says. The caller checks what it made against
// the content's SHA-256.
Result<std::string> apply_binary_patch(std::string_view before, std::string_view patch,
                                       std::uint64_t expected_size);
// The same, the file handed to `sink` a block at a time as it is made, as a decompression hands
// it: nothing of the file's size is held.
Status apply_binary_patch(std::string_view before, std::string_view patch,
                          std::uint64_t expected_size, const ZstdSink& sink);

} // namespace morvane
