/*
 * Writes a version's file list as JSON text, and builds the relative paths under which objects and
 * patches are published. The keys and words written here are those the list's reader looks for, so
 * both sides must change together. Entries are written in the order the tree has them, and the
 * reader refuses a list that is not sorted by path.
 */
#include "enligne/contenus/file_tree.h"

#include "base/files.h"
#include "base/text.h"
#include "enligne/contenus/sha256.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/link_walk.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace morvane {
namespace {

using nlohmann::json;

// The reader compares these words exactly and refuses an item of any other type.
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

} // namespace

std::string file_tree_text(const FileTree& tree) {
    json entries = json::array();
    for (const FileTreeEntry& entry : tree.entries) {
        json element{{"chemin", entry.path}, {"type", kind_name(entry.kind)}, {"mode", entry.mode}};
        if (entry.kind == FileTreeEntry::Kind::File) {
            element["taille"] = entry.size;
            element["sha256"] = entry.sha256;
            element["objet"] = entry.object_size;
            json patches = json::array(), binary_patches = json::array(),
                 word_patches = json::array();
            for (const ContentPatch& patch : entry.patches) {
                // A patch's form is not written in the patch itself: the key its list goes under
                // is what tells it.
                json& list = patch.form == PatchForm::Binary  ? binary_patches
                             : patch.form == PatchForm::Words ? word_patches
                                                              : patches;
                list.push_back({{"base", patch.base},
                                {"taille_base", patch.base_size},
                                {"taille", patch.size}});
            }
            // A form with no patches gets no key, which the reader takes as none.
            if (!patches.empty()) {
                element["correctifs"] = std::move(patches);
            }
            if (!binary_patches.empty()) {
                element["correctifs_binaires"] = std::move(binary_patches);
            }
            if (!word_patches.empty()) {
                element["correctifs_mots"] = std::move(word_patches);
            }
        } else if (entry.kind == FileTreeEntry::Kind::Link) {
            element["cible"] = entry.target;
        }
        entries.push_back(std::move(element));
    }
    // The reader accepts no format but 1.
    return json{{"format", 1}, {"entrees", std::move(entries)}}.dump();
}

// The digest's first two characters name the subfolder: "ab12…" gives "objets/ab/ab12….zst".
std::string object_path(std::string_view sha256) {
    return "objets/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".zst";
}

// The subfolder comes from the content made, not from the base, so all patches towards one content
// lie together: base "12…" and content "ab…" in the bytes form give "correctifs/ab/12…-ab….mvb".
std::string patch_path(std::string_view base, std::string_view sha256, PatchForm form) {
    return "correctifs/" + std::string(sha256.substr(0, 2)) + "/" + std::string(base) + "-" +
           std::string(sha256) +
           (form == PatchForm::Binary  ? ".mvb"
            : form == PatchForm::Words ? ".mvw"
                                       : ".zst");
}

std::uint64_t file_tree_bytes(const FileTree& tree) {
    std::uint64_t bytes = 0;
    for (const FileTreeEntry& entry : tree.entries) {
        // Folders and links keep the default size of 0. A content that two files share counts
        // twice, as each file takes its own bytes.
        bytes += entry.size;
    }
    return bytes;
}

} // namespace morvane
