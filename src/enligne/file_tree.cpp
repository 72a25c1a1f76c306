/*
 * Reads, checks and writes the list of files of an app bundle, kept as JSON and compressed with
 * zstd. read_file_tree decompresses a list and hands it to parse_file_tree, which checks each
 * element alone through read_entry, then against the elements before it, and at last follows the
 * links once all of them are known. The sorted order is what lets one pass verify that every
 * parent folder comes first. file_tree_text writes the same format back, and the path functions
 * name the stored objects and patches that the digests refer to.
 */
#include "enligne/file_tree.h"

#include "base/files.h"
#include "base/text.h"
#include "enligne/link_walk.h"
#include "enligne/sha256.h"
#include "enligne/zstd_codec.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace morvane {
namespace {

using nlohmann::json;

// In bytes, for paths and link targets alike; the next limit counts the names in a path.
constexpr std::size_t longest_path = 4096;
constexpr std::size_t deepest_path = 64;
constexpr std::size_t most_patches = 16;
// 1 TiB. The bound also keeps the arithmetic on sizes in read_entry far from overflow.
constexpr std::uint64_t largest_file = std::uint64_t{1} << 40;

// These words are the ones read_entry accepts as "type": a change here must be made there too.
const char* kind_name(FileTreeEntry::Kind kind) {
    switch (kind) {
    case FileTreeEntry::Kind::Folder:
        return "dossier";
    case FileTreeEntry::Kind::File:
        return "fichier";
    case FileTreeEntry::Kind::Link:
        return "lien";
    }
    return "";
}

// Gives nothing both for a missing key and for a value of another type, so callers treat the two
// alike. Negative numbers and fractions are refused too, even 1.0.
std::optional<std::uint64_t> number(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

std::optional<std::string> text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A path as a bundle may hold it: relative, plain names between single slashes.
bool is_plain_path(std::string_view path) {
    // The string_view is given its length because the set holds a null character, at which a plain
    // literal would end.
    if (path.empty() || path.size() > longest_path || !is_valid_utf8(path) ||
        path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return false;
    }
    const std::vector<std::string_view> parts = split_text(path, "/");
    if (parts.size() > deepest_path) {
        return false;
    }
    // Refusing "." and ".." makes a path name exactly the place it spells, so that parent_of and
    // the comparisons of the list can work on the text alone.
    for (const std::string_view part : parts) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// "A.app/Contents/x" gives "A.app/Contents", and a single name gives an empty view. The result
// points into the argument, which must outlive it.
std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

Result<FileTreeEntry> read_entry(const json& element) {
    if (!element.is_object()) {
        return Fail{"élément qui n'est pas un objet"};
    }
    FileTreeEntry entry;
    const std::optional<std::string> path = text(element, "chemin");
    if (!path || !is_plain_path(*path)) {
        return Fail{"chemin refusé : " + utf8_lossy(path.value_or(""))};
    }
    entry.path = *path;
    const std::optional<std::string> kind = text(element, "type");
    const std::optional<std::uint64_t> mode = number(element, "mode");
    // Only the nine permission bits may be set, which leaves out setuid, setgid and the sticky
    // bit. JSON has no octal: 0755 is written 493.
    if (!mode || *mode > 0777) {
        return Fail{"droits refusés : " + entry.path};
    }
    entry.mode = static_cast<std::uint32_t>(*mode);
    // A missing type compares unequal to all three words and ends in the refusal at the bottom.
    if (kind == "dossier") {
        entry.kind = FileTreeEntry::Kind::Folder;
    } else if (kind == "lien") {
        entry.kind = FileTreeEntry::Kind::Link;
        // An absolute target is refused at once, but ".." is allowed here: whether it leaves the
        // bundle depends on the other links, and is judged by link_stays_inside once the list is
        // complete.
        const std::optional<std::string> target = text(element, "cible");
        if (!target || target->empty() || target->size() > longest_path ||
            !is_valid_utf8(*target) || target->front() == '/' ||
            target->find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
            return Fail{"cible de lien refusée : " + entry.path};
        }
        entry.target = *target;
    } else if (kind == "fichier") {
        entry.kind = FileTreeEntry::Kind::File;
        const std::optional<std::uint64_t> size = number(element, "taille");
        const std::optional<std::string> sha256 = text(element, "sha256");
        const std::optional<std::uint64_t> object = number(element, "objet");
        // A compressed object is never empty, even for an empty file, and may be slightly larger
        // than a content that does not compress. For a size of 6400 the most allowed is 6400 + 100
        // + 1024 = 7524 bytes.
        if (!size || *size > largest_file || !sha256 || !is_sha256_hex(*sha256) || !object ||
            *object == 0 || *object > *size + *size / 64 + 1024) {
            return Fail{"taille ou empreinte refusée : " + entry.path};
        }
        entry.size = *size;
        entry.sha256 = *sha256;
        entry.object_size = *object;
        if (const auto patches = element.find("correctifs"); patches != element.end()) {
            if (!patches->is_array() || patches->size() > most_patches) {
                return Fail{"correctifs refusés : " + entry.path};
            }
            for (const json& patch : *patches) {
                if (!patch.is_object()) {
                    return Fail{"correctif refusé : " + entry.path};
                }
                ContentPatch read;
                // Each missing field gets a value that the check below refuses: an empty digest, a
                // base one byte over the limit, a size of zero. A patch larger than the whole
                // object is refused as well, since it would save nothing.
                read.base = text(patch, "base").value_or("");
                read.base_size = number(patch, "taille_base").value_or(largest_file + 1);
                read.size = number(patch, "taille").value_or(0);
                if (!is_sha256_hex(read.base) || read.base_size > largest_file || read.size == 0 ||
                    read.size > entry.object_size) {
                    return Fail{"correctif refusé : " + entry.path};
                }
                entry.patches.push_back(std::move(read));
            }
        }
    } else {
        return Fail{"type refusé : " + entry.path};
    }
    return entry;
}

// Whether a link's target, followed as the system would (through the list's other links),
// stays inside the bundle at the top of the list.
bool link_stays_inside(const FileTreeEntry& link,
                       const std::unordered_map<std::string, const FileTreeEntry*>& links) {
    // For the link "A.app/Contents/x" the parts are "A.app" and "Contents": the first is the top,
    // and the rest is the folder the link starts from. The link must have a parent, which
    // parse_file_tree guarantees by accepting only a folder without one, as the first entry.
    const std::vector<std::string_view> parts = split_text(parent_of(link.path), "/");
    const std::string top(parts.front());
    const LinkAt link_at =
        [&](const std::vector<std::string>& names) -> std::optional<std::string> {
        // The names come relative to the top, while the map is keyed by whole paths of the list,
        // so the path is rebuilt from the top before its key is looked up.
        std::string here = top;
        for (const std::string& name : names) {
            here += (here.empty() ? "" : "/") + name;
        }
        const auto found = links.find(mac_volume_key(here));
        return found == links.end() ? std::nullopt : std::optional(found->second->target);
    };
    return link_stays_below_top({parts.begin() + 1, parts.end()}, link.target, link_at);
}

} // namespace

Result<FileTree> parse_file_tree(std::string_view text_bytes, std::uint64_t bytes_limit) {
    // The size is checked before parsing, which would build a tree in memory from whatever it is
    // given.
    if (text_bytes.size() > file_tree_size_limit ||
        text_bytes.find('\0') != std::string_view::npos) {
        return Fail{"liste de fichiers démesurée ou illisible"};
    }
    // With exceptions turned off, a text that is not JSON gives a discarded value, which is not an
    // object and fails the next test.
    const json root = json::parse(text_bytes, nullptr, false);
    // A missing or mistyped format compares unequal to 1, so it is refused like an unknown one.
    if (!root.is_object() || number(root, "format") != 1u || !root.contains("entrees") ||
        !root["entrees"].is_array() || root["entrees"].empty()) {
        return Fail{"liste de fichiers illisible"};
    }
    FileTree tree;
    tree.entries.reserve(root["entrees"].size());
    std::unordered_set<std::string> folders, keys;
    std::unordered_map<std::string, const FileTreeEntry*> links;
    std::uint64_t bytes = 0;
    for (const json& element : root["entrees"]) {
        Result<FileTreeEntry> entry = read_entry(element);
        if (!entry) {
            return Fail{entry.error()};
        }
        // Strict byte order rules out identical paths and puts a folder before what it holds, as a
        // prefix sorts before the longer text.
        if (!tree.entries.empty() && !(tree.entries.back().path < entry->path)) {
            return Fail{"liste non triée, ou chemin en double : " + entry->path};
        }
        const std::string_view parent = parent_of(entry->path);
        // The first entry must be the app's own folder; from then on an entry without a parent is
        // refused, so the list has a single top.
        if (tree.entries.empty()) {
            if (!parent.empty() || entry->kind != FileTreeEntry::Kind::Folder ||
                !entry->path.ends_with(".app")) {
                return Fail{"la liste ne commence pas par le dossier de l'app : " + entry->path};
            }
        } else if (parent.empty() || !folders.contains(mac_volume_key(parent))) {
            // Only folders enter `folders`, so nothing can be placed beneath a file or a link. The
            // folder must also have been listed already.
            return Fail{"élément hors d'un dossier de la liste : " + entry->path};
        }
        const std::string key = mac_volume_key(entry->path);
        // Identical paths have already failed the order test, so this catches paths that differ in
        // their bytes yet share a volume key, and would therefore collide.
        if (!keys.insert(key).second) {
            return Fail{"deux éléments pour un même chemin : " + entry->path};
        }
        if (entry->kind == FileTreeEntry::Kind::Folder) {
            folders.insert(key);
        }
        if (entry->kind == FileTreeEntry::Kind::File) {
            bytes += entry->size;
            // Tested after each file, so that the reading stops at the first one that passes the
            // limit.
            if (bytes > bytes_limit) {
                return Fail{"plus de " + std::to_string(bytes_limit) + " octets de fichiers"};
            }
        }
        tree.entries.push_back(std::move(*entry));
    }
    // The map keeps pointers into tree.entries, so it is filled only now that the vector has
    // stopped growing.
    for (const FileTreeEntry& entry : tree.entries) {
        if (entry.kind == FileTreeEntry::Kind::Link) {
            links.emplace(mac_volume_key(entry.path), &entry);
        }
    }
    // A separate pass, because a link may lead through another that comes later in the list.
    for (const FileTreeEntry& entry : tree.entries) {
        if (entry.kind == FileTreeEntry::Kind::Link && !link_stays_inside(entry, links)) {
            return Fail{"lien qui sort de l'app : " + entry.path + " → " + entry.target};
        }
    }
    return tree;
}

Result<FileTree> read_file_tree(const std::filesystem::path& file, std::uint64_t bytes_limit) {
    const Result<MappedFile> compressed = MappedFile::open(file, false);
    if (!compressed) {
        return Fail{compressed.error()};
    }
    // The limit is applied to the size the frame announces, before any of it is decompressed.
    const Result<std::string> text =
        zstd_decompress_small(compressed->bytes(), file_tree_size_limit);
    if (!text) {
        return Fail{text.error()};
    }
    return parse_file_tree(*text, bytes_limit);
}

// The entries are written in the order given, without sorting or checking: a tree out of order
// gives a text that parse_file_tree refuses. dump throws on a string that is not valid UTF-8.
std::string file_tree_text(const FileTree& tree) {
    json entries = json::array();
    for (const FileTreeEntry& entry : tree.entries) {
        json element{{"chemin", entry.path}, {"type", kind_name(entry.kind)}, {"mode", entry.mode}};
        if (entry.kind == FileTreeEntry::Kind::File) {
            element["taille"] = entry.size;
            element["sha256"] = entry.sha256;
            element["objet"] = entry.object_size;
            // The key is left out when there are no patches, which read_entry takes as none.
            if (!entry.patches.empty()) {
                json patches = json::array();
                for (const ContentPatch& patch : entry.patches) {
                    patches.push_back({{"base", patch.base},
                                       {"taille_base", patch.base_size},
                                       {"taille", patch.size}});
                }
                element["correctifs"] = std::move(patches);
            }
        } else if (entry.kind == FileTreeEntry::Kind::Link) {
            element["cible"] = entry.target;
        }
        entries.push_back(std::move(element));
    }
    return json{{"format", 1}, {"entrees", std::move(entries)}}.dump();
}

// The first two digits name a subfolder, which spreads the objects over at most 256 of them: a
// digest starting with "ab12" goes under "objets/ab/", with its full text as the file name.
std::string object_path(std::string_view sha256) {
    return "objets/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".zst";
}

// The subfolder comes from the new content's digest, so patches towards one content lie together
// whatever their base.
std::string patch_path(std::string_view base, std::string_view sha256) {
    return "correctifs/" + std::string(sha256.substr(0, 2)) + "/" + std::string(base) + "-" +
           std::string(sha256) + ".zst";
}

// Two files with the same content count twice here, though they share one object path.
std::uint64_t file_tree_bytes(const FileTree& tree) {
    std::uint64_t bytes = 0;
    for (const FileTreeEntry& entry : tree.entries) {
        bytes += entry.size;
    }
    return bytes;
}

} // namespace morvane
