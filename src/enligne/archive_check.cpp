// The zip check, judging an archive as every unpacker will read it. Its sections, in order:
//   - the zip format's records and sizes, and little-endian reads;
//   - random access to the archive's bytes (in memory, or through a window on the file);
//   - entries and their extra fields; names as paths on disk;
//   - the end records (the short one, then zip64's) and where the central directory lies;
//   - the central directory, then the local headers, which must tell the same story;
//   - the names' check, and the whole inspection with the bounds of what may be unpacked.
#include "enligne/archive_check.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace morvane {
namespace {

// Record signatures and fixed sizes of the zip format (PKWARE's APPNOTE).
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t data_descriptor_signature = 0x08074b50;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t largest_comment = 0xFFFF;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unicode_path_extra_id = 0x7075;
// Info-ZIP's "xl" field repeats, in a local header, attributes that only the central directory
// has: libarchive gives the entry the type and mode it declares.
constexpr std::uint16_t local_attributes_extra_id = 0x6c78;
constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_data_descriptor = 0x0008;
constexpr std::uint32_t max16 = 0xFFFF;
constexpr std::uint32_t max32 = 0xFFFFFFFF;

// The central directory of an app with a hundred thousand files takes about 15 MiB; it is read
// into memory whole, so a larger one is refused rather than believed.
constexpr std::uint64_t largest_central_directory = 64 << 20;

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(std::string_view bytes, std::size_t at) {
    return le32(bytes, at) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

// Random access to the archive's bytes.
class ZipBytes {
  public:
    virtual ~ZipBytes() = default;
    virtual std::uint64_t size() const = 0;
    // `count` bytes from `offset`, valid until the next call; nothing when they lie past the end
    // or cannot be read.
    virtual std::optional<std::string_view> at(std::uint64_t offset, std::size_t count) = 0;

  protected:
    bool within(std::uint64_t offset, std::size_t count) const {
        return offset <= size() && count <= size() - offset;
    }
};

class MemoryBytes final : public ZipBytes {
  public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::string_view> at(std::uint64_t offset, std::size_t count) override {
        if (!within(offset, count)) {
            return std::nullopt;
        }
        return bytes_.substr(static_cast<std::size_t>(offset), count);
    }

  private:
    std::string_view bytes_;
};

// Reads through a window of at least 64 KiB: the local headers of small files lie close
// together, and most of them come out of one read.
class FileBytes final : public ZipBytes {
  public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::optional<std::string_view> at(std::uint64_t offset, std::size_t count) override {
        if (!within(offset, count)) {
            return std::nullopt;
        }
        if (offset < window_start_ || offset - window_start_ > window_.size() ||
            count > window_.size() - (offset - window_start_)) {
            constexpr std::size_t window_size = 64 * 1024;
            const std::size_t length = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max(count, window_size), size_ - offset));
            window_.resize(length);
            std::size_t done = 0;
            while (done < length) {
                const ssize_t got = ::pread(fd_.get(), window_.data() + done, length - done,
                                            static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    window_.clear();
                    return std::nullopt;
                }
                done += static_cast<std::size_t>(got);
            }
            window_start_ = offset;
        }
        return std::string_view(window_).substr(static_cast<std::size_t>(offset - window_start_),
                                                count);
    }

  private:
    Descriptor fd_;
    std::uint64_t size_;
    std::string window_;
    std::uint64_t window_start_ = 0;
};

// Where the central directory lies, as the end records say.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// One entry as the central directory describes it.
struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t local_offset = 0;
    std::uint16_t made_by = 0;  // the system (upper byte) and zip version that made the entry
    std::uint32_t external = 0; // external attributes: the Unix mode in their upper half
    bool is_link = false;
    bool is_folder = false;
};

// A name as it may be shown in a refusal, whatever bytes it holds.
std::string shown(std::string_view name) {
    return utf8_lossy(name);
}

// Calls `field(id, data)` for each extra field, in order, until one returns false. Stops quietly
// at bytes that make no whole field (some tools pad the extra area with zeros).
template <class Field> bool each_extra_field(std::string_view extra, Field field) {
    while (extra.size() >= 4) {
        const std::uint16_t id = le16(extra, 0);
        const std::size_t length = le16(extra, 2);
        if (length > extra.size() - 4) {
            break;
        }
        if (!field(id, extra.substr(4, length))) {
            return false;
        }
        extra.remove_prefix(4 + length);
    }
    return true;
}

// The Info-ZIP Unicode path field gives an entry a second name, which many unpackers prefer to
// the first: it may only repeat it.
bool unicode_path_repeats_name(std::string_view extra, std::string_view name) {
    return each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
        return id != unicode_path_extra_id || (data.size() >= 5 && data.substr(5) == name);
    });
}

// Whether the "xl" fields of a local header declare no other system or attributes than the
// central directory does. A field too short for what its bitmap announces declares nothing
// more: libarchive stops reading it there too.
bool local_attributes_agree(std::string_view extra, const Entry& entry) {
    return each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
        if (id != local_attributes_extra_id || data.empty()) {
            return true;
        }
        const unsigned bitmap = static_cast<unsigned char>(data[0]);
        std::size_t at = 1;
        // The bitmap goes on while the high bit of its last byte is set.
        for (unsigned last = bitmap; (last & 0x80) != 0 && at < data.size(); ++at) {
            last = static_cast<unsigned char>(data[at]);
        }
        if (bitmap & 1) {
            if (data.size() - at < 2) {
                return true;
            }
            if ((le16(data, at) >> 8) != (entry.made_by >> 8)) {
                return false;
            }
            at += 2;
        }
        if (bitmap & 2) {
            if (data.size() - at < 2) {
                return true;
            }
            at += 2;
        }
        if ((bitmap & 4) && data.size() - at >= 4 && le32(data, at) != entry.external) {
            return false;
        }
        return true;
    });
}

// A name an unpacker writes below its folder: relative, without a ".." component, without a
// NUL byte that would cut it short. A backslash is refused outright: libarchive reads it as a
// separator in some archives, and no app's file has one in its name.
bool name_stays_inside(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::vector<std::string_view> parts = split_text(name, "/");
    return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

// The path a name makes on disk: "a//b/./c/" is "a/b/c".
std::string normalized_path(std::string_view name) {
    std::string path;
    for (const std::string_view part : split_text(name, "/")) {
        if (!part.empty() && part != ".") {
            if (!path.empty()) {
                path += '/';
            }
            path += part;
        }
    }
    return path;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// The end record an unpacker finds, and what it says.
struct EndRecord {
    std::uint64_t offset = 0; // in the archive
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint32_t disk_entries = 0;
    Directory directory;
};

Result<EndRecord> find_end_record(ZipBytes& bytes) {
    const std::uint64_t size = bytes.size();
    if (size < end_record_size) {
        return Fail{"trop court pour une archive zip"};
    }
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, end_record_size + largest_comment));
    const std::uint64_t tail_start = size - tail_size;
    const auto tail_view = bytes.at(tail_start, tail_size);
    if (!tail_view) {
        return Fail{"fin de l'archive illisible"};
    }
    const std::string tail(*tail_view);
    // The end record closest to the end is the one unpackers find first, searching backwards;
    // only zeros may follow it and its comment (libarchive pads what it writes to a pipe to
    // whole blocks), or another reader could pick another one.
    std::size_t end = tail_size - end_record_size + 1;
    do {
        --end;
    } while (end > 0 && le32(tail, end) != end_record_signature);
    if (le32(tail, end) != end_record_signature) {
        return Fail{"pas de fin d'archive zip"};
    }
    const std::size_t end_of_comment = end + end_record_size + le16(tail, end + 20);
    if (end_of_comment > tail_size ||
        tail.find_first_not_of('\0', end_of_comment) != std::string::npos) {
        return Fail{"fin d'archive ambiguë"};
    }
    return EndRecord{
        .offset = tail_start + end,
        .disk = le16(tail, end + 4),
        .directory_disk = le16(tail, end + 6),
        .disk_entries = le16(tail, end + 8),
        .directory = {le32(tail, end + 16), le32(tail, end + 12), le16(tail, end + 10)},
    };
}

// The zip64 end record, found through its locator just before the short end record.
struct Zip64End {
    std::uint64_t offset = 0; // where the record starts: the central directory ends there
    Directory directory;
};

// Nothing when the archive has no zip64 locator. Readers that trust the short record where it
// holds a value must read the same numbers there as in the zip64 one.
Result<std::optional<Zip64End>> read_zip64_end(ZipBytes& bytes, const EndRecord& short_end) {
    const std::uint64_t locator_offset = short_end.offset >= zip64_locator_size
                                             ? short_end.offset - zip64_locator_size
                                             : std::numeric_limits<std::uint64_t>::max();
    const auto locator_view = bytes.at(locator_offset, zip64_locator_size);
    if (!locator_view || le32(*locator_view, 0) != zip64_locator_signature) {
        return std::optional<Zip64End>();
    }
    const std::string locator(*locator_view);
    const std::uint64_t record_offset = le64(locator, 8);
    if (le32(locator, 4) != 0 || le32(locator, 16) > 1) {
        return Fail{"archive en plusieurs volumes"};
    }
    const auto record_view = bytes.at(record_offset, zip64_end_record_size);
    if (!record_view || le32(*record_view, 0) != zip64_end_record_signature) {
        return Fail{"fin d'archive zip64 introuvable"};
    }
    const std::string record(*record_view);
    const std::uint64_t record_size = le64(record, 4);
    if (record_size < zip64_end_record_size - 12 || record_offset > locator_offset ||
        locator_offset - record_offset < 12 || locator_offset - record_offset - 12 != record_size) {
        return Fail{"fin d'archive zip64 mal placée"};
    }
    if (le32(record, 16) != 0 || le32(record, 20) != 0 || le64(record, 24) != le64(record, 32)) {
        return Fail{"archive en plusieurs volumes"};
    }
    const Directory wide{le64(record, 48), le64(record, 40), le64(record, 32)};
    const Directory& narrow = short_end.directory;
    if ((narrow.entries != max16 && narrow.entries != wide.entries) ||
        (narrow.size != max32 && narrow.size != wide.size) ||
        (narrow.offset != max32 && narrow.offset != wide.offset) ||
        (short_end.disk != max16 && short_end.disk != 0) ||
        (short_end.directory_disk != max16 && short_end.directory_disk != 0) ||
        (short_end.disk_entries != max16 && short_end.disk_entries != wide.entries)) {
        return Fail{"les deux fins d'archive se contredisent"};
    }
    return std::optional<Zip64End>(Zip64End{record_offset, wide});
}

Result<Directory> find_directory(ZipBytes& bytes) {
    const Result<EndRecord> short_end = find_end_record(bytes);
    if (!short_end) {
        return Fail{short_end.error()};
    }
    const Result<std::optional<Zip64End>> zip64_end = read_zip64_end(bytes, *short_end);
    if (!zip64_end) {
        return Fail{zip64_end.error()};
    }
    Directory directory = short_end->directory;
    std::uint64_t directory_end = short_end->offset;
    if (*zip64_end) {
        directory = (*zip64_end)->directory;
        directory_end = (*zip64_end)->offset;
    } else if (short_end->disk != 0 || short_end->directory_disk != 0 ||
               short_end->disk_entries != directory.entries) {
        return Fail{"archive en plusieurs volumes"};
    }
    if (directory.offset > directory_end || directory_end - directory.offset != directory.size) {
        return Fail{"la table centrale n'est pas à sa place"};
    }
    if (directory.size > largest_central_directory) {
        return Fail{"table centrale démesurée"};
    }
    if (directory.entries > directory.size / central_header_size) {
        return Fail{"plus d'entrées annoncées que la table centrale n'en contient"};
    }
    return directory;
}

Result<std::vector<Entry>> read_central_directory(ZipBytes& bytes, const Directory& directory) {
    const auto view = bytes.at(directory.offset, static_cast<std::size_t>(directory.size));
    if (!view) {
        return Fail{"table centrale illisible"};
    }
    const std::string table(*view);
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(directory.entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (table.size() - at < central_header_size ||
            le32(table, at) != central_header_signature) {
            return Fail{"table centrale mal formée"};
        }
        Entry entry;
        entry.made_by = le16(table, at + 4);
        const std::uint16_t made_by_system = entry.made_by >> 8;
        entry.flags = le16(table, at + 8);
        entry.method = le16(table, at + 10);
        entry.crc = le32(table, at + 16);
        entry.compressed = le32(table, at + 20);
        entry.uncompressed = le32(table, at + 24);
        const std::size_t name_size = le16(table, at + 28);
        const std::size_t extra_size = le16(table, at + 30);
        const std::size_t comment_size = le16(table, at + 32);
        std::uint64_t disk = le16(table, at + 34);
        const std::uint32_t external = le32(table, at + 38);
        entry.external = external;
        entry.local_offset = le32(table, at + 42);
        if (table.size() - at - central_header_size < name_size + extra_size + comment_size) {
            return Fail{"table centrale mal formée"};
        }
        const std::string_view record = std::string_view(table).substr(at);
        entry.name = std::string(record.substr(central_header_size, name_size));
        const std::string_view extra = record.substr(central_header_size + name_size, extra_size);
        at += central_header_size + name_size + extra_size + comment_size;

        // Zip64 values follow in this order, each only where the short field is full.
        bool zip64_complete = true;
        each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
            if (id != zip64_extra_id) {
                return true;
            }
            std::size_t used = 0;
            for (std::uint64_t* field :
                 {&entry.uncompressed, &entry.compressed, &entry.local_offset}) {
                if (*field == max32) {
                    if (data.size() - used < 8) {
                        zip64_complete = false;
                        return false;
                    }
                    *field = le64(data, used);
                    used += 8;
                }
            }
            if (disk == max16) {
                if (data.size() - used < 4) {
                    zip64_complete = false;
                    return false;
                }
                disk = le32(data, used);
            }
            return false;
        });
        if (!zip64_complete) {
            return Fail{"champ zip64 incomplet : " + shown(entry.name)};
        }
        // Names are UTF-8 on a Mac volume and to the unpacker, which reads a name it cannot
        // convert as empty: what it unpacked would not be what was judged here. The Unicode
        // path field must repeat the name (below), so it is UTF-8 too.
        if (!is_valid_utf8(entry.name)) {
            return Fail{"nom qui n'est pas en UTF-8 : " + shown(entry.name)};
        }
        if (disk != 0) {
            return Fail{"archive en plusieurs volumes"};
        }
        if (!unicode_path_repeats_name(extra, entry.name)) {
            return Fail{"second nom différent dans la table centrale : " + entry.name};
        }
        // Unix (3) and OS X (19) keep the file's mode in the upper half of the attributes.
        constexpr std::uint32_t type_mask = 0170000, link_type = 0120000, folder_type = 0040000;
        const bool unix_mode = made_by_system == 3 || made_by_system == 19;
        entry.is_link = unix_mode && ((external >> 16) & type_mask) == link_type;
        entry.is_folder = (unix_mode && ((external >> 16) & type_mask) == folder_type) ||
                          (!entry.name.empty() && entry.name.back() == '/');
        entries.push_back(std::move(entry));
    }
    if (at != table.size()) {
        return Fail{"octets en trop dans la table centrale"};
    }
    return entries;
}

// Where the entry's data descriptor ends, when it follows the data at `data_end` and repeats
// what the central directory says. Its sizes take 8 bytes when the local header has a zip64
// field, 4 otherwise; its signature is optional.
std::optional<std::uint64_t> descriptor_end(ZipBytes& bytes, const Entry& entry,
                                            std::uint64_t data_end, bool zip64) {
    const std::size_t width = zip64 ? 8 : 4;
    const auto first = bytes.at(data_end, 4);
    if (!first) {
        return std::nullopt;
    }
    const std::size_t skip = le32(*first, 0) == data_descriptor_signature ? 4 : 0;
    const std::size_t size = skip + 4 + 2 * width;
    const auto view = bytes.at(data_end, size);
    if (!view) {
        return std::nullopt;
    }
    const std::string_view d = *view;
    const std::uint64_t compressed = zip64 ? le64(d, skip + 4) : le32(d, skip + 4);
    const std::uint64_t uncompressed = zip64 ? le64(d, skip + 12) : le32(d, skip + 8);
    if (le32(d, skip) != entry.crc || compressed != entry.compressed ||
        uncompressed != entry.uncompressed) {
        return std::nullopt;
    }
    return data_end + size;
}

// Reads the local header of each entry, in the order of the data, and checks that they follow
// each other from the first byte to the central directory: no byte between them where a local
// header only a streaming unpacker would find could hide, and each under its central name.
Status check_local_headers(ZipBytes& bytes, std::vector<Entry>& entries,
                           const Directory& directory) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.local_offset < b.local_offset; });
    std::uint64_t expected = 0;
    for (const Entry& entry : entries) {
        if (entry.local_offset != expected) {
            return Fail{"les en-têtes locaux ne suivent pas la table centrale : " + entry.name};
        }
        const auto header_view = bytes.at(entry.local_offset, local_header_size);
        if (!header_view || le32(*header_view, 0) != local_header_signature) {
            return Fail{"en-tête local manquant : " + entry.name};
        }
        const std::string header(*header_view);
        const std::uint16_t flags = le16(header, 6);
        const std::uint16_t method = le16(header, 8);
        const std::uint32_t crc = le32(header, 14);
        std::uint64_t compressed = le32(header, 18);
        std::uint64_t uncompressed = le32(header, 22);
        const std::size_t name_size = le16(header, 26);
        const std::size_t extra_size = le16(header, 28);
        const auto names_view =
            bytes.at(entry.local_offset + local_header_size, name_size + extra_size);
        if (!names_view) {
            return Fail{"en-tête local tronqué : " + entry.name};
        }
        if (names_view->substr(0, name_size) != entry.name) {
            return Fail{"nom différent dans les deux tables : " + entry.name};
        }
        const std::string extra(names_view->substr(name_size));
        if (!unicode_path_repeats_name(extra, entry.name)) {
            return Fail{"second nom différent dans l'en-tête local : " + entry.name};
        }
        if (method != entry.method) {
            return Fail{"méthode de compression différente dans les deux tables : " + entry.name};
        }
        if ((flags & flag_encrypted) != (entry.flags & flag_encrypted)) {
            return Fail{"chiffrement annoncé dans une seule des deux tables : " + entry.name};
        }
        if ((flags & flag_data_descriptor) != (entry.flags & flag_data_descriptor)) {
            return Fail{"descripteur de données annoncé dans une seule des deux tables : " +
                        entry.name};
        }
        if (!local_attributes_agree(extra, entry)) {
            return Fail{"type ou droits différents dans l'en-tête local : " + entry.name};
        }
        bool zip64 = false;
        each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
            if (id != zip64_extra_id) {
                return true;
            }
            zip64 = true;
            if (data.size() >= 16 && (uncompressed == max32 || compressed == max32)) {
                uncompressed = le64(data, 0);
                compressed = le64(data, 8);
            }
            return false;
        });
        if ((flags & flag_data_descriptor) == 0 &&
            (crc != entry.crc || compressed != entry.compressed ||
             uncompressed != entry.uncompressed)) {
            return Fail{"tailles différentes dans les deux tables : " + entry.name};
        }
        const std::uint64_t header_end =
            entry.local_offset + local_header_size + name_size + extra_size;
        if (entry.compressed > directory.offset ||
            header_end > directory.offset - entry.compressed) {
            return Fail{"données qui débordent sur la table centrale : " + entry.name};
        }
        expected = header_end + entry.compressed;
        if (flags & flag_data_descriptor) {
            const auto end = descriptor_end(bytes, entry, expected, zip64);
            if (!end) {
                return Fail{"descripteur de données incohérent : " + entry.name};
            }
            expected = *end;
        }
    }
    if (expected != directory.offset) {
        return Fail{"octets cachés avant la table centrale"};
    }
    return success();
}

// The names as paths on disk: each inside, each once, none below a link of the archive, paths
// being compared as a Mac volume compares them (case, and the Unicode forms of one accented
// letter, make no difference). Returns how many distinct paths they make, their folders
// included.
Result<std::uint64_t> check_names(const std::vector<Entry>& entries) {
    std::unordered_set<std::string> named, links, paths;
    for (const Entry& entry : entries) {
        if (entry.name.find('\\') != std::string::npos) {
            return Fail{"barre oblique inverse dans un nom : " + entry.name};
        }
        if (!name_stays_inside(entry.name)) {
            return Fail{"nom qui sort du dossier : " + entry.name};
        }
        const std::string path = mac_volume_key(normalized_path(entry.name));
        if (path.empty()) {
            // "./" names the folder the archive is unpacked into: tar's zip writes it first.
            if (!entry.is_folder || entry.is_link) {
                return Fail{"nom vide : " + entry.name};
            }
            if (!named.insert(".").second) {
                return Fail{"deux entrées pour le dossier de l'archive : " + entry.name};
            }
            continue;
        }
        if (entry.is_link) {
            links.insert(path);
        }
        if (!named.insert(path).second) {
            return Fail{"deux entrées pour un même chemin (majuscules et accents mis à part) : " +
                        entry.name};
        }
    }
    for (const std::string& path : named) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (links.count(folder) != 0) {
                return Fail{"entrée sous un lien symbolique : " + path};
            }
            paths.insert(folder);
        }
        paths.insert(path);
    }
    return static_cast<std::uint64_t>(paths.size());
}

Result<ArchiveFigures> inspect(ZipBytes& bytes) {
    const Result<Directory> directory = find_directory(bytes);
    if (!directory) {
        return Fail{directory.error()};
    }
    Result<std::vector<Entry>> entries = read_central_directory(bytes, *directory);
    if (!entries) {
        return Fail{entries.error()};
    }
    if (const Status local = check_local_headers(bytes, *entries, *directory); !local) {
        return Fail{local.error()};
    }
    const Result<std::uint64_t> paths = check_names(*entries);
    if (!paths) {
        return Fail{paths.error()};
    }
    ArchiveFigures figures{bytes.size(), entries->size(), *paths, 0};
    for (const Entry& entry : *entries) {
        if (entry.uncompressed > largest_unpacked_file) {
            return Fail{"entrée démesurée : " + std::to_string(entry.uncompressed) + " octets"};
        }
        figures.declared_bytes = saturating_add(figures.declared_bytes, entry.uncompressed);
    }
    if (figures.declared_bytes > unpacked_bytes_limit(figures.archive_bytes)) {
        return Fail{"taille décompressée démesurée : " + std::to_string(figures.declared_bytes) +
                    " octets"};
    }
    return figures;
}

} // namespace

Result<ArchiveFigures> inspect_zip(const std::filesystem::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail{system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail{"pas un fichier ordinaire"};
    }
    FileBytes bytes(fd, static_cast<std::uint64_t>(info.st_size));
    return inspect(bytes);
}

Result<ArchiveFigures> inspect_zip_bytes(std::string_view archive) {
    MemoryBytes bytes(archive);
    return inspect(bytes);
}

bool archive_stays_inside(const std::filesystem::path& archive) {
    return inspect_zip(archive).ok();
}

} // namespace morvane
