#pragma once

#include "base/result.h"
#include "enligne/unpacked_bounds.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The file list of an app's version: every item of the bundle as the published zip holds it, so
// that a launcher can make the bundle from contents it already has and the few it downloads. It
// is published beside the zip ("arbre.json.zst", named by the catalogue, which signs its
// SHA-256), and names each file's content by its SHA-256: one object per content in the store
// shared by every app of the server, and patches from older contents of large files.
namespace morvane {

// How a patch is made: zstd's, a frame decompressed against the base ("correctifs"), or our
// binary patch of suffix-array matches, in its bytes form ("correctifs_binaires") or its words
// form ("correctifs_mots"); launchers pass over the keys they came before: the oldest keep to
// the zstd patches and the objects, the next to the bytes form too.
enum class PatchForm { Zstd, Binary, Words };

// A patch that makes a file's content from an older content (its base).
struct ContentPatch {
    std::string base;            // the base's SHA-256
    std::uint64_t base_size = 0; // the base's size
    std::uint64_t size = 0;      // the patch's size on the server
    PatchForm form = PatchForm::Zstd;
    bool operator==(const ContentPatch&) const = default;
};

struct FileTreeEntry {
    enum class Kind { Folder, File, Link };
    std::string path; // "Outil.app/Contents/Info.plist", the bundle itself first
    Kind kind = Kind::File;
    std::uint32_t mode = 0;        // permission bits only (0755, 0644…)
    std::uint64_t size = 0;        // files: the content's size
    std::string sha256;            // files: the content's SHA-256
    std::uint64_t object_size = 0; // files: the size of the content's object on the server
    std::vector<ContentPatch> patches;
    std::string target; // links
    bool operator==(const FileTreeEntry&) const = default;
};

struct FileTree {
    std::vector<FileTreeEntry> entries; // sorted by path, byte by byte
    bool operator==(const FileTree&) const = default;
};

// The most a file list may weigh once decompressed: a bundle of a hundred thousand items takes
// about 25 MiB.
inline constexpr std::uint64_t file_tree_size_limit = 64u << 20;

// What a list may hold: its items, and the bytes of its files in all (what its bundle makes on
// the disk). No app of the suite nears fifty thousand items (a framework holds a few thousand).
struct FileTreeLimits {
    std::uint64_t bytes = largest_unpacked_app;
    std::uint64_t entries = 50'000;
};

// Reads a file list and refuses (with the reason) one no bundle could have: a path that is not
// a plain relative UTF-8 name below one top-level ".app" folder, or that collides with another
// on a Mac volume; an item whose folder is not listed before it; a link that is absolute or
// leads out of the bundle, even through other links; a mode beyond the permission bits (no
// set-ID bit); a malformed size or digest; a file larger than `largest_unpacked_file`; more
// items or bytes than the limits. The list is read as it comes, item by item, and the reading
// stops at the first thing refused: what a list costs is what it holds up to there, and no
// token of it (a name, a number) is longer than a list needs.
Result<FileTree> parse_file_tree(std::string_view text, const FileTreeLimits& limits);
Result<FileTree> parse_file_tree(std::string_view text, std::uint64_t bytes_limit);

// Reads a list as it is published, compressed with zstd, from a file (a link is not followed):
// decompressed as it is read (within the list's size limit and the store's window), and
// parsed as `parse_file_tree` does.
Result<FileTree> read_file_tree(const std::filesystem::path& file, const FileTreeLimits& limits);
Result<FileTree> read_file_tree(const std::filesystem::path& file, std::uint64_t bytes_limit);
// The same for the compressed bytes themselves.
Result<FileTree> read_compressed_file_tree(std::string_view compressed,
                                           const FileTreeLimits& limits);

// The list's text, as the publisher writes it.
std::string file_tree_text(const FileTree& tree);

// Where a content's object and a patch lie on the server.
std::string object_path(std::string_view sha256);
std::string patch_path(std::string_view base, std::string_view sha256,
                       PatchForm form = PatchForm::Zstd);

// The bytes of files the list holds.
std::uint64_t file_tree_bytes(const FileTree& tree);

} // namespace morvane
