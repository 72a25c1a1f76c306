#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Zstandard, as the store of file contents uses it: each content compressed on its own, and a
// changed large file sent as a patch against an old content (the old content is the
// "prefix" the new one is compressed against, with long-distance matching, as
// `zstd --patch-from` does).
namespace morvane {

// The window a content's object may use: what the publisher's compression uses (zstd's level 19
// keeps 8 MiB; 128 MiB is what zstd's long mode reaches). Decompressing an object costs about
// its window: a frame that asks for more is refused before anything is decompressed.
inline constexpr int object_window_log = 27;

// The window a patch may use: its base, which it reaches back into, and an object's window.
int patch_window_log(std::uint64_t base_size);

// Compresses `bytes`; with a `base`, as a patch against it. The level is zstd's (1 to 19).
Result<std::string> zstd_compress(std::string_view bytes, int level, std::string_view base = {});

// The size a compressed content announces in its frame; nothing when it announces none.
std::optional<std::uint64_t> zstd_content_size(std::string_view compressed);

// Decompresses a whole content of at most `limit` bytes into memory (a file list).
Result<std::string> zstd_decompress_small(std::string_view compressed, std::uint64_t limit);

// Receives decompressed bytes in order; a failure ends the decompression with its text.
using ZstdSink = std::function<Status(std::string_view bytes)>;

// Decompresses `compressed` (a patch when `base` is given) and hands the bytes to `sink`. It
// must give exactly `expected_size` bytes: one more, or a frame that ends short, fails without
// handing anything past the bound. Memory is bounded by zstd's window: an object's at most
// `object_window_log`, a patch's at most `patch_window_log` of its base.
Status zstd_decompress(std::string_view compressed, std::uint64_t expected_size,
                       const ZstdSink& sink, std::string_view base = {});

} // namespace morvane
