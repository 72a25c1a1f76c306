#pragma once

#include <cstdint>

// How much an app may make on the disk, by either road: unpacked from its zip archive, or made
// from its file list. The bounds come from what each road reads, and from ceilings no app of the
// suite nears, never from a size a catalogue only claims.
namespace morvane {

// The most one file of an app may hold, in a zip entry or a file list.
inline constexpr std::uint64_t largest_unpacked_file = std::uint64_t{16} << 30;

// The most a whole app may hold, by its file list (the zip road bounds it by the archive too).
inline constexpr std::uint64_t largest_unpacked_app = std::uint64_t{16} << 30;

// The most an archive of this size may unpack to. App bundles shrink in a zip by a factor of 2
// to 5, and about 20 for the most compressible resources; deflate reaches about 1000 on zeros.
// A factor of 100 is far beyond any real app and far below a zip bomb; small archives get a
// floor of 256 MiB, where a ratio says little.
std::uint64_t unpacked_bytes_limit(std::uint64_t archive_bytes);

// The most items an unpacked archive may hold: each name makes one item and its folders, which
// `paths` counts; twice that, and a few more, leaves room for anything the unpacker adds of its
// own (an AppleDouble file beside each item, at worst).
std::uint64_t unpacked_entries_limit(std::uint64_t paths);

} // namespace morvane
