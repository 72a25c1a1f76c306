#include "catalogue/bundle.h"

#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/property_list.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace morvane {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// A string value as UTF-8 text, invalid sequences replaced: the plist reader passes on whatever
// bytes the file holds, and these values become labels, file names and script texts. Nothing
// when the key is missing or holds another type.
std::optional<std::string> string_value(plist_t dict, const char* key) {
    const plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes) {
        return std::string();
    }
    return utf8_lossy(std::string_view(bytes, static_cast<std::size_t>(length)));
}

// Real Info.plist files nest a few levels; the bound only has to keep libplist's per-level
// loop check from turning a long chain quadratic.
constexpr std::uint64_t max_binary_plist_depth = 128;

std::optional<std::uint64_t> big_endian(std::string_view bytes, std::uint64_t at,
                                        std::uint64_t size) {
    if (size == 0 || size > 8 || at > bytes.size() || size > bytes.size() - at) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// libplist copies each referenced object wherever it is referenced: a few hundred bytes whose
// arrays each refer twice to the next describe billions of nodes, and it would build them all,
// on the frame-loop thread. Writers share only leaves (strings, numbers), so a binary plist in
// which a container is reached twice, or that nests far deeper than any app's, is refused.
bool binary_plist_is_tree(std::string_view bytes) {
    constexpr std::uint64_t header_size = 8, trailer_size = 32;
    if (bytes.size() < header_size + trailer_size) {
        return false;
    }
    const std::uint64_t trailer = bytes.size() - trailer_size;
    const std::uint64_t offset_size = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::uint64_t ref_size = static_cast<unsigned char>(bytes[trailer + 7]);
    const auto count = big_endian(bytes, trailer + 8, 8);
    const auto root = big_endian(bytes, trailer + 16, 8);
    const auto table = big_endian(bytes, trailer + 24, 8);
    if (offset_size == 0 || offset_size > 8 || ref_size == 0 || ref_size > 8 || !table ||
        *table > trailer || !count || *count > (trailer - *table) / offset_size || !root ||
        *root >= *count) {
        return false;
    }
    std::vector<bool> reached(*count, false);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending{{*root, 1}}; // object, depth
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        const auto at = big_endian(bytes, *table + index * offset_size, offset_size);
        if (!at || *at < header_size || *at >= trailer) {
            return false;
        }
        const auto marker = static_cast<unsigned char>(bytes[*at]);
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            continue;
        }
        if (reached[index] || depth > max_binary_plist_depth) {
            return false;
        }
        reached[index] = true;
        std::uint64_t items = marker & 0x0F;
        std::uint64_t refs_at = *at + 1;
        if (items == 0x0F) {
            const auto size_marker = big_endian(bytes, refs_at, 1);
            if (!size_marker || *size_marker >> 4 != 1 || (*size_marker & 0x0F) > 3) {
                return false;
            }
            const std::uint64_t width = std::uint64_t{1} << (*size_marker & 0x0F);
            const auto size = big_endian(bytes, refs_at + 1, width);
            if (!size) {
                return false;
            }
            items = *size;
            refs_at += 1 + width;
        }
        if (type == 0xD) {
            if (items > std::numeric_limits<std::uint64_t>::max() / 2) {
                return false;
            }
            items *= 2; // the keys, then the values
        }
        if (refs_at > trailer || items > (trailer - refs_at) / ref_size) {
            return false;
        }
        for (std::uint64_t i = 0; i < items; ++i) {
            const auto ref = big_endian(bytes, refs_at + i * ref_size, ref_size);
            if (!ref || *ref >= *count) {
                return false;
            }
            pending.emplace_back(*ref, depth + 1);
        }
    }
    return true;
}

PlistHandle parse_plist(const std::string& content) {
    if (std::string_view(content).starts_with("bplist00") && !binary_plist_is_tree(content)) {
        return nullptr;
    }
    return PlistHandle(parse_property_list(content));
}

// The icon file the bundle names, whether it exists or not.
std::optional<fs::path> icon_path(const fs::path& bundle, std::string name) {
    constexpr std::string_view suffix = ".icns";
    if (name.size() < suffix.size() || !std::string_view(name).ends_with(suffix)) {
        name += suffix;
    }
    // The value comes from the bundle: a "/" or ".." in it could point anywhere on the disk,
    // and an absolute value would even replace the whole path when joined.
    if (!is_safe_file_name(name)) {
        return std::nullopt;
    }
    return bundle / "Contents" / "Resources" / name;
}

// What the parsed Info.plist says; icon_file is the file it names, not yet looked for.
std::optional<BundleInfo> bundle_info_of(const fs::path& bundle, const PlistHandle& root) {
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    const plist_t dict = root.get();
    auto bundle_id = string_value(dict, "CFBundleIdentifier");
    if (!bundle_id) {
        return std::nullopt;
    }

    BundleInfo info;
    info.bundle_id = std::move(*bundle_id);
    // Users rename apps in the Finder and expect the new name; CFBundleName is only a fallback.
    if (const auto stem = file_stem(bundle)) {
        info.name = utf8_lossy(*stem);
    } else if (auto bundle_name = string_value(dict, "CFBundleName")) {
        info.name = std::move(*bundle_name);
    } else {
        return std::nullopt;
    }
    // An empty short version is still the one the developer chose: CFBundleVersion is a build
    // number and must not stand in for it.
    if (auto version = string_value(dict, "CFBundleShortVersionString")) {
        info.version = std::move(*version);
    } else if (auto build = string_value(dict, "CFBundleVersion")) {
        info.version = std::move(*build);
    }
    if (auto executable = string_value(dict, "CFBundleExecutable")) {
        info.executable = std::move(*executable);
    }
    if (auto minimum = string_value(dict, "LSMinimumSystemVersion")) {
        info.minimum_system = std::move(*minimum);
    }
    if (auto icon = string_value(dict, "CFBundleIconFile")) {
        info.icon_file = icon_path(bundle, std::move(*icon));
    }
    return info;
}

} // namespace

std::optional<InfoPlistReading> read_info_plist(const fs::path& bundle) {
    // The scan runs on the frame-loop thread: a FIFO or a device planted in a bundle would
    // block it or never end, so only a regular file of a plausible size is read.
    const Result<FileContent> content =
        read_small_regular_file(bundle / "Contents" / "Info.plist", max_info_plist_size);
    if (!content) {
        return std::nullopt;
    }
    return InfoPlistReading{content->stamp, bundle_info_of(bundle, parse_plist(content->bytes))};
}

std::optional<BundleInfo> read_bundle_info_at(int folder, const std::string& name,
                                              const fs::path& shown) {
    const Result<Descriptor> bundle = open_folder_at(folder, name);
    const Result<Descriptor> contents =
        bundle ? open_folder_at(bundle->get(), "Contents") : Result<Descriptor>(Fail{""});
    if (!contents) {
        return std::nullopt;
    }
    const Result<OpenedFile> plist = open_regular_file_at(contents->get(), "Info.plist");
    if (!plist || plist->stamp.size > max_info_plist_size) {
        return std::nullopt;
    }
    const Result<std::optional<std::string>> bytes =
        read_open_file_at_most(plist->fd.get(), max_info_plist_size);
    if (!bytes || !*bytes) {
        return std::nullopt;
    }
    std::optional<BundleInfo> info = bundle_info_of(shown, parse_plist(**bytes));
    if (info) {
        info->icon_file.reset();
    }
    return info;
}

std::optional<BundleInfo> read_bundle_info(const fs::path& bundle) {
    std::optional<InfoPlistReading> reading = read_info_plist(bundle);
    if (!reading || !reading->info) {
        return std::nullopt;
    }
    std::optional<fs::path>& icon = reading->info->icon_file;
    std::error_code error;
    if (icon && !fs::is_regular_file(*icon, error)) {
        icon.reset();
    }
    return std::move(reading->info);
}

} // namespace morvane
