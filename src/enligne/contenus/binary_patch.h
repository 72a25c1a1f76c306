#pragma once

#include "base/result.h"
#include "enligne/contenus/zstd_codec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A changed file sent as the differences from its older self, the way suffix-array binary diffs
// work: runs of the new file matched, approximately, against places of the old one (a suffix
// array of the old file finds them), each run's bytes sent as their differences from the old
// bytes (mostly nothing in machine code, where a moved address changes a few bytes here and
// there), and the bytes no run covers sent as they are. The streams are each compressed with
// zstd. Two forms:
//
//   "MVBPATCH" (8 bytes): the bytes form
//   the new file's size, then the compressed sizes of the three streams (4 × 8 bytes, little
//   endian)
//   the control stream: for each run, three numbers (LEB128; the last one zigzag-signed): the
//   bytes of the run, the bytes sent as they are after it, and how far the place in the old file
//   moves after them
//   the difference stream: the runs' bytes, each the new byte minus the old one (mod 256)
//   the literal stream: the bytes sent as they are
//
//   "MVBPATC2" (8 bytes): the words form, which launchers before it do not read
//   the new file's size, then the compressed sizes of the four streams (5 × 8 bytes)
//   the control stream, as above
//   the change stream: at each place of the runs (taken one after the other) where a byte
//   changes, the little-endian word of 4 bytes (fewer when the run ends sooner) to add to the
//   old bytes there (mod 2^32): an address moved by the same amount is the same change wherever
//   it lies, whatever carries its bytes take
//   the gap stream: before each change, how many bytes of the runs are unchanged since the last
//   one (LEB128); after the last change, the runs' bytes are the old ones
//   the literal stream, as above
namespace morvane {

inline constexpr std::string_view binary_patch_magic = "MVBPATCH";
inline constexpr std::string_view word_patch_magic = "MVBPATC2";

enum class BinaryPatchForm { Bytes, Words };

// One run: `matched` bytes of the new file from `new_at`, made from the old file's bytes from
// `old_at`, then `literal` bytes as they are; the place in the old file then moves by `move`.
struct BinaryRun {
    std::int64_t new_at = 0, old_at = 0, matched = 0, literal = 0, move = 0;
};

// The runs that make `now` from `before`, found once for either form. Files of 2 GiB and more
// are refused (the suffix array's indexes are 32 bits).
Result<std::vector<BinaryRun>> find_binary_runs(std::string_view before, std::string_view now);

// The patch of these runs in `form`, each stream compressed at `level` (zstd's, 1 to 19).
Result<std::string> write_binary_patch(std::string_view before, std::string_view now,
                                       const std::vector<BinaryRun>& runs, int level,
                                       BinaryPatchForm form);

// The runs found and written in `form`.
Result<std::string> make_binary_patch(std::string_view before, std::string_view now, int level,
                                      BinaryPatchForm form = BinaryPatchForm::Bytes);

// The file a patch of either form makes from `before`, which must be `expected_size` bytes:
// every length, count and place the patch gives is checked against the sizes it may have before
// it is used, and nothing is allocated from a size the patch alone says. The caller checks what
// it made against the content's SHA-256.
Result<std::string> apply_binary_patch(std::string_view before, std::string_view patch,
                                       std::uint64_t expected_size);
// The same, the file handed to `sink` a block at a time as it is made, as a decompression hands
// it: nothing of the file's size is held.
Status apply_binary_patch(std::string_view before, std::string_view patch,
                          std::uint64_t expected_size, const ZstdSink& sink);

} // namespace morvane
