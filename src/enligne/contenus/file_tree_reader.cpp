// Reading a file list: the published bytes are decompressed as they are read, and parsed as they
// come, event by event, so that what a list costs is what it holds up to the first thing refused.
// Its sections, in order:
//   - the guarded source: decompressed (or plain) bytes, with no token longer than a list needs;
//   - one item's fields as read, and the checks of one item;
//   - the builder: the reader's events made into the list, and the checks of the whole list.
#include "base/files.h"
#include "base/text.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/sha256.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/link_walk.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <unordered_map>
#include <unordered_set>
#include <zstd.h>

namespace morvane {
namespace {

using nlohmann::json;

constexpr std::size_t longest_path = 4096;
constexpr std::size_t deepest_path = 64;
constexpr std::size_t most_patches = 16;
// A path written with an escape for each of its characters is six times its length.
constexpr std::size_t longest_string = 6 * longest_path + 16;
// Numbers, true, false, null.
constexpr std::size_t longest_bare_token = 40;
// The list's own nesting: the list, its items, an item's patches, a patch; what a list may hold
// beside them nests no deeper than a few levels more.
constexpr std::size_t deepest_nesting = 8;

// ------------------------------------------------------------------------------------------------
// The guarded source.

// Hands the list's bytes to the JSON reader a block at a time, from `next` (which gives an empty
// block at the end, or fails), and ends the reading at the first token no list holds: a string
// longer than any path, a number longer than any size. The reader keeps a token whole before it
// looks at it: without the guard one endless token would be held in memory whole.
class GuardedSource : public std::streambuf {
  public:
    using Next = std::function<Result<std::string_view>()>;
    explicit GuardedSource(Next next) : next_(std::move(next)) {}

    // Why the bytes ended before their end, if they did.
    const std::optional<std::string>& failure() const { return failure_; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (failure_ || ended_) {
            return traits_type::eof();
        }
        const Result<std::string_view> block = next_();
        if (!block) {
            failure_ = block.error();
            return traits_type::eof();
        }
        if (block->empty()) {
            ended_ = true;
            return traits_type::eof();
        }
        if (!guard(*block)) {
            return traits_type::eof();
        }
        char* begin = const_cast<char*>(block->data());
        setg(begin, begin, begin + block->size());
        return traits_type::to_int_type(*gptr());
    }

  private:
    bool guard(std::string_view block) {
        for (const char c : block) {
            if (in_string_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    in_string_ = false;
                    run_ = 0;
                    continue;
                }
                if (++run_ > longest_string) {
                    failure_ = "texte démesuré dans la liste de fichiers";
                    return false;
                }
            } else if (c == '"') {
                in_string_ = true;
                run_ = 0;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}' ||
                       c == '[' || c == ']' || c == ':' || c == ',') {
                run_ = 0;
            } else if (++run_ > longest_bare_token) {
                failure_ = "nombre démesuré dans la liste de fichiers";
                return false;
            }
        }
        return true;
    }

    Next next_;
    std::optional<std::string> failure_;
    bool ended_ = false;
    bool in_string_ = false;
    bool escaped_ = false;
    std::size_t run_ = 0;
};

// The blocks of a zstd frame, decompressed as they are asked for: at most `limit` bytes in all,
// within the window the store's objects use, the frame whole and nothing after it.
class ZstdBlocks {
  public:
    ZstdBlocks(std::string_view compressed, std::uint64_t limit)
        : context_(ZSTD_createDCtx()), input_{compressed.data(), compressed.size(), 0},
          limit_(limit), block_(new char[block_size]) {
        if (context_) {
            ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, object_window_log);
        }
    }
    ~ZstdBlocks() { ZSTD_freeDCtx(context_); }
    ZstdBlocks(const ZstdBlocks&) = delete;
    ZstdBlocks& operator=(const ZstdBlocks&) = delete;

    Result<std::string_view> next() {
        if (!context_) {
            return Fail{"zstd : mémoire insuffisante"};
        }
        while (left_ != 0) {
            ZSTD_outBuffer output{block_.get(), block_size, 0};
            left_ = ZSTD_decompressStream(context_, &output, &input_);
            if (ZSTD_isError(left_)) {
                return Fail{std::string("zstd : ") + ZSTD_getErrorName(left_)};
            }
            produced_ += output.pos;
            if (produced_ > limit_) {
                return Fail{"liste de fichiers de plus de " + std::to_string(limit_) + " octets"};
            }
            if (output.pos > 0) {
                return std::string_view(block_.get(), output.pos);
            }
            if (left_ != 0 && input_.pos == input_.size) {
                return Fail{"liste de fichiers tronquée"};
            }
        }
        if (input_.pos != input_.size) {
            return Fail{"octets en trop après la liste de fichiers"};
        }
        return std::string_view();
    }

  private:
    ZSTD_DCtx* context_;
    ZSTD_inBuffer input_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    std::size_t left_ = 1; // what the frame still needs; 0 once it has ended
    // The reader takes the bytes a block at a time: any size serves zstd.
    static constexpr std::size_t block_size = 64 * 1024;
    std::unique_ptr<char[]> block_;
};

// ------------------------------------------------------------------------------------------------
// One item.

// An item's fields as the reader met them; a field of the wrong kind is as one that is missing.
struct RawPatch {
    std::optional<std::string> base;
    std::optional<std::uint64_t> base_size, size;
    PatchForm form = PatchForm::Zstd;
};
struct RawEntry {
    std::optional<std::string> path, kind, sha256, target;
    std::optional<std::uint64_t> mode, size, object;
    std::vector<RawPatch> patches;
    bool patches_refused = false; // a list of patches not a list of objects, or too long
};

// The keys of an item's patches, by their form.
std::optional<PatchForm> patches_key(const std::string& key) {
    if (key == "correctifs") {
        return PatchForm::Zstd;
    }
    if (key == "correctifs_binaires") {
        return PatchForm::Binary;
    }
    if (key == "correctifs_mots") {
        return PatchForm::Words;
    }
    return std::nullopt;
}

// A path as a bundle may hold it: relative, plain names between single slashes.
bool is_plain_path(std::string_view path) {
    if (path.empty() || path.size() > longest_path || !is_valid_utf8(path) ||
        path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return false;
    }
    const std::vector<std::string_view> parts = split_text(path, "/");
    if (parts.size() > deepest_path) {
        return false;
    }
    for (const std::string_view part : parts) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

Result<FileTreeEntry> entry_of(RawEntry& raw) {
    FileTreeEntry entry;
    if (!raw.path || !is_plain_path(*raw.path)) {
        return Fail{"chemin refusé : " + utf8_lossy(raw.path.value_or(""))};
    }
    entry.path = std::move(*raw.path);
    if (!raw.mode || *raw.mode > 0777) {
        return Fail{"droits refusés : " + entry.path};
    }
    entry.mode = static_cast<std::uint32_t>(*raw.mode);
    if (raw.kind == "dossier") {
        entry.kind = FileTreeEntry::Kind::Folder;
    } else if (raw.kind == "lien") {
        entry.kind = FileTreeEntry::Kind::Link;
        const std::optional<std::string>& target = raw.target;
        if (!target || target->empty() || target->size() > longest_path ||
            !is_valid_utf8(*target) || target->front() == '/' ||
            target->find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
            return Fail{"cible de lien refusée : " + entry.path};
        }
        entry.target = *target;
    } else if (raw.kind == "fichier") {
        entry.kind = FileTreeEntry::Kind::File;
        if (!raw.size || *raw.size > largest_unpacked_file || !raw.sha256 ||
            !is_sha256_hex(*raw.sha256) || !raw.object || *raw.object == 0 ||
            *raw.object > *raw.size + *raw.size / 64 + 1024) {
            return Fail{"taille ou empreinte refusée : " + entry.path};
        }
        entry.size = *raw.size;
        entry.sha256 = *raw.sha256;
        entry.object_size = *raw.object;
        // A content expands from its object no more than a zip's entries from their archive.
        if (entry.size > unpacked_bytes_limit(entry.object_size)) {
            return Fail{"contenu plus grand que son objet compressé ne peut en donner (" +
                        std::to_string(entry.size) + " octets d'un objet de " +
                        std::to_string(entry.object_size) + ") : " + entry.path};
        }
        if (raw.patches_refused) {
            return Fail{"correctifs refusés : " + entry.path};
        }
        for (const RawPatch& patch : raw.patches) {
            ContentPatch read{patch.base.value_or(""),
                              patch.base_size.value_or(largest_unpacked_file + 1),
                              patch.size.value_or(0), patch.form};
            if (!is_sha256_hex(read.base) || read.base_size > largest_unpacked_file ||
                read.size == 0 || read.size > entry.object_size) {
                return Fail{"correctif refusé : " + entry.path};
            }
            entry.patches.push_back(std::move(read));
        }
    } else {
        return Fail{"type refusé : " + entry.path};
    }
    return entry;
}

// ------------------------------------------------------------------------------------------------
// The builder.

// The reader's events, made into the list one item at a time; it stops the reading at the first
// thing refused, which `failure` says.
class TreeBuilder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit TreeBuilder(const FileTreeLimits& limits) : limits_(limits) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool number_integer(number_integer_t) { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t value) {
        std::uint64_t number = value;
        return scalar(&number);
    }
    bool number_float(number_float_t, const string_t&) { return scalar(nullptr); }
    bool binary(binary_t&) { return scalar(nullptr); }
    bool string(string_t& value) { return scalar(nullptr, &value); }

    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }

    bool start_object(std::size_t) {
        if (!nest()) {
            return false;
        }
        const Context top = stack_.empty() ? Context::None : stack_.back();
        if (top == Context::None) {
            stack_.push_back(Context::Root);
        } else if (top == Context::Entries) {
            entry_ = RawEntry{};
            stack_.push_back(Context::Entry);
        } else if (top == Context::Patches && entry_.patches.size() < most_patches) {
            entry_.patches.push_back({.form = patches_form_});
            stack_.push_back(Context::Patch);
        } else if (top == Context::Patches) {
            entry_.patches_refused = true; // more than any file has: the rest is not kept
            stack_.push_back(Context::Ignored);
        } else {
            if (top == Context::Entry && patches_key(key_)) {
                entry_.patches_refused = true;
            }
            stack_.push_back(Context::Ignored);
        }
        return true;
    }

    bool end_object() {
        const Context ended = stack_.back();
        stack_.pop_back();
        return ended == Context::Entry ? add_entry() : true;
    }

    bool start_array(std::size_t) {
        if (!nest()) {
            return false;
        }
        const Context top = stack_.empty() ? Context::None : stack_.back();
        if (top == Context::Root && key_ == "entrees") {
            entries_seen_ = true;
            stack_.push_back(Context::Entries);
        } else if (top == Context::Entry && patches_key(key_)) {
            patches_form_ = *patches_key(key_);
            stack_.push_back(Context::Patches);
        } else {
            stack_.push_back(Context::Ignored);
        }
        return true;
    }

    bool end_array() {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return refuse("liste de fichiers illisible");
    }

    // The list, once the reading ended well.
    Result<FileTree> finish() {
        if (failure_) {
            return Fail{*failure_};
        }
        if (format_ != 1u || !entries_seen_ || tree_.entries.empty()) {
            return Fail{"liste de fichiers illisible"};
        }
        std::unordered_map<std::string, const FileTreeEntry*> links;
        for (const FileTreeEntry& entry : tree_.entries) {
            if (entry.kind == FileTreeEntry::Kind::Link) {
                links.emplace(mac_volume_key(entry.path), &entry);
            }
        }
        for (const FileTreeEntry& entry : tree_.entries) {
            if (entry.kind == FileTreeEntry::Kind::Link && !stays_inside(entry, links)) {
                return Fail{"lien qui sort de l'app : " + entry.path + " → " + entry.target};
            }
        }
        return std::move(tree_);
    }

    bool refuse(std::string why) {
        if (!failure_) {
            failure_ = std::move(why);
        }
        return false;
    }

  private:
    enum class Context { None, Root, Entries, Entry, Patches, Patch, Ignored };

    bool nest() {
        return stack_.size() < deepest_nesting || refuse("liste de fichiers trop imbriquée");
    }

    // A value read where the list has a field for it (or one it passes over).
    bool scalar(const std::uint64_t* number, std::string* text = nullptr) {
        const Context top = stack_.empty() ? Context::None : stack_.back();
        switch (top) {
        case Context::Root:
            if (key_ == "format") {
                format_ = number ? std::optional(*number) : std::nullopt;
            }
            if (key_ == "entrees") {
                return refuse("liste de fichiers illisible");
            }
            return true;
        case Context::Entries:
            return refuse("élément qui n'est pas un objet");
        case Context::Entry:
            set_entry_field(number, text);
            return true;
        case Context::Patches:
            entry_.patches_refused = true;
            return true;
        case Context::Patch:
            if (key_ == "base") {
                entry_.patches.back().base = text ? std::optional(std::move(*text)) : std::nullopt;
            } else if (key_ == "taille_base") {
                entry_.patches.back().base_size = number ? std::optional(*number) : std::nullopt;
            } else if (key_ == "taille") {
                entry_.patches.back().size = number ? std::optional(*number) : std::nullopt;
            }
            return true;
        case Context::None:
            return refuse("liste de fichiers illisible");
        case Context::Ignored:
            return true;
        }
        return true;
    }

    void set_entry_field(const std::uint64_t* number, std::string* text) {
        const auto as_text = [&] { return text ? std::optional(std::move(*text)) : std::nullopt; };
        const auto as_number = [&] { return number ? std::optional(*number) : std::nullopt; };
        if (key_ == "chemin") {
            entry_.path = as_text();
        } else if (key_ == "type") {
            entry_.kind = as_text();
        } else if (key_ == "sha256") {
            entry_.sha256 = as_text();
        } else if (key_ == "cible") {
            entry_.target = as_text();
        } else if (key_ == "mode") {
            entry_.mode = as_number();
        } else if (key_ == "taille") {
            entry_.size = as_number();
        } else if (key_ == "objet") {
            entry_.object = as_number();
        } else if (patches_key(key_)) {
            entry_.patches_refused = true;
        }
    }

    // The item just read, checked against the list so far: sorted, in a folder of the list, a
    // name no other item has on a Mac volume, within the limits.
    bool add_entry() {
        if (tree_.entries.size() == limits_.entries) {
            return refuse("plus de " + std::to_string(limits_.entries) + " éléments");
        }
        Result<FileTreeEntry> entry = entry_of(entry_);
        if (!entry) {
            return refuse(entry.error());
        }
        if (!tree_.entries.empty() && !(tree_.entries.back().path < entry->path)) {
            return refuse("liste non triée, ou chemin en double : " + entry->path);
        }
        const std::string_view parent = parent_of(entry->path);
        if (tree_.entries.empty()) {
            if (!parent.empty() || entry->kind != FileTreeEntry::Kind::Folder ||
                !entry->path.ends_with(".app")) {
                return refuse("la liste ne commence pas par le dossier de l'app : " + entry->path);
            }
        } else if (parent.empty() || !folders_.contains(mac_volume_key(parent))) {
            return refuse("élément hors d'un dossier de la liste : " + entry->path);
        }
        std::string key = mac_volume_key(entry->path);
        if (entry->kind == FileTreeEntry::Kind::Folder) {
            folders_.insert(key);
        }
        if (!keys_.insert(std::move(key)).second) {
            return refuse("deux éléments pour un même chemin : " + entry->path);
        }
        if (entry->kind == FileTreeEntry::Kind::File) {
            bytes_ += entry->size;
            if (bytes_ > limits_.bytes) {
                return refuse("plus de " + std::to_string(limits_.bytes) + " octets de fichiers");
            }
        }
        tree_.entries.push_back(std::move(*entry));
        return true;
    }

    // Whether a link's target, followed as the system would (through the list's other links),
    // stays inside the bundle at the top of the list.
    static bool stays_inside(const FileTreeEntry& link,
                             const std::unordered_map<std::string, const FileTreeEntry*>& links) {
        const std::vector<std::string_view> parts = split_text(parent_of(link.path), "/");
        const std::string top(parts.front());
        const LinkAt link_at =
            [&](const std::vector<std::string>& names) -> std::optional<std::string> {
            std::string here = top;
            for (const std::string& name : names) {
                here += "/" + name;
            }
            const auto found = links.find(mac_volume_key(here));
            return found == links.end() ? std::nullopt : std::optional(found->second->target);
        };
        return link_stays_below_top({parts.begin() + 1, parts.end()}, link.target, link_at);
    }

    FileTreeLimits limits_;
    std::vector<Context> stack_;
    std::string key_;
    PatchForm patches_form_ = PatchForm::Zstd; // of the list of patches being read
    RawEntry entry_;
    std::optional<std::uint64_t> format_;
    bool entries_seen_ = false;
    FileTree tree_;
    std::unordered_set<std::string> folders_, keys_;
    std::uint64_t bytes_ = 0;
    std::optional<std::string> failure_;
};

Result<FileTree> read_list(GuardedSource::Next next, const FileTreeLimits& limits) {
    GuardedSource source(std::move(next));
    std::istream input(&source);
    TreeBuilder builder(limits);
    json::sax_parse(input, &builder, json::input_format_t::json, true);
    // Bytes that ended early say why the reader met the end where it did.
    if (source.failure()) {
        return Fail{*source.failure()};
    }
    return builder.finish();
}

} // namespace

Result<FileTree> parse_file_tree(std::string_view text, const FileTreeLimits& limits) {
    if (text.size() > file_tree_size_limit || text.find('\0') != std::string_view::npos) {
        return Fail{"liste de fichiers démesurée ou illisible"};
    }
    bool given = false;
    return read_list(
        [&]() -> Result<std::string_view> {
            const std::string_view block = given ? std::string_view() : text;
            given = true;
            return block;
        },
        limits);
}

Result<FileTree> parse_file_tree(std::string_view text, std::uint64_t bytes_limit) {
    return parse_file_tree(text, FileTreeLimits{.bytes = bytes_limit});
}

Result<FileTree> read_file_tree(const std::filesystem::path& file, const FileTreeLimits& limits) {
    const Result<MappedFile> compressed = MappedFile::open(file, false);
    if (!compressed) {
        return Fail{compressed.error()};
    }
    return read_compressed_file_tree(compressed->bytes(), limits);
}

Result<FileTree> read_compressed_file_tree(std::string_view compressed,
                                           const FileTreeLimits& limits) {
    ZstdBlocks blocks(compressed, file_tree_size_limit);
    return read_list(
        [&]() -> Result<std::string_view> {
            Result<std::string_view> block = blocks.next();
            if (block && block->find('\0') != std::string_view::npos) {
                return Fail{"liste de fichiers illisible"};
            }
            return block;
        },
        limits);
}

Result<FileTree> read_file_tree(const std::filesystem::path& file, std::uint64_t bytes_limit) {
    return read_file_tree(file, FileTreeLimits{.bytes = bytes_limit});
}

} // namespace morvane
