/*
 * Builds zip archives in memory for tests, along two separate paths. One hands named items to
 * libarchive, which produces an ordinary archive; a folder tree on disk can be turned into such
 * items first. The other writes the local headers, the central directory and the end records by
 * hand, so that fields which normally agree can be made to differ. It gathers the directory in a
 * second string while the entries are laid down, then appends it once its offset is known.
 */
#include "support/zip_archive.h"

#include "support/isolated_test.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace morvane::testing {

std::string zip_bytes(const std::vector<ZipItem>& items) {
    std::string bytes;
    // Format and options have to be set before the archive is opened, and the archive opened
    // before the first header.
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // Names are stored as UTF-8 and flagged so, as the archiving tools of the Mac do.
    archive_write_set_options(writer, "hdrcharset=UTF-8");
    // The address of `bytes` is the callback's data, so the string must outlive the writer.
    // Returning the full length tells libarchive that the whole block was taken.
    archive_write_open(
        writer, &bytes, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const ZipItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.c_str());
        // A name such as "a/" gets folder type, mode 0755 and size 0, whatever the item's mode and
        // content are. The empty test comes first because back() on an empty string is undefined.
        const bool folder = !item.name.empty() && item.name.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : item.mode);
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(item.content.size()));
        archive_write_header(writer, entry);
        if (!folder) {
            archive_write_data(writer, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the central directory through the callback, so `bytes` is a whole archive
    // only after this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

namespace {

// CRC-32 as zip uses it, one bit at a time: the register starts at all ones and is inverted at the
// end, so empty input gives 0.
std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and
        // would flip the upper 24 bits too.
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - 1 wraps to all ones and 0 - 0 stays zero, so the polynomial is mixed in just
            // when the bit shifted out was set.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

// Little-endian, as zip requires; bits above the sixteenth are dropped, so 0x12345 is written as
// 45 23.
void put16(std::string& out, std::uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}

} // namespace

std::string raw_zip_bytes(const std::vector<RawZipEntry>& entries, bool zip64) {
    constexpr std::uint32_t full32 = 0xFFFFFFFF;
    constexpr std::uint16_t utf8_names = 0x0800, descriptor = 0x0008;
    std::string zip, central;
    std::uint64_t central_entries = 0;
    for (const RawZipEntry& entry : entries) {
        // Taken before the local header is appended: the directory must point at the header's
        // first byte.
        const std::uint64_t offset = zip.size();
        const std::uint32_t crc = crc32_of(entry.content);
        const std::uint64_t size = entry.content.size();
        // With content "abc" and an announced size of 10, the stored size is 3, the unpacked size
        // 10 and the checksum still that of "abc".
        const std::uint64_t announced = entry.announced_size.value_or(size);
        const std::uint16_t flags = utf8_names | (entry.data_descriptor ? descriptor : 0);
        const std::string local_name = entry.local_name.value_or(entry.name);
        std::string local_extra = entry.extra + entry.local_extra;
        // The zip64 field holds the unpacked size before the stored one, the reverse of the
        // header's own order; two 8-byte values make its length 16.
        if (zip64) {
            put16(local_extra, 0x0001);
            put16(local_extra, 16);
            put64(local_extra, entry.data_descriptor ? 0 : announced);
            put64(local_extra, entry.data_descriptor ? 0 : size);
        }
        put32(zip, 0x04034b50);
        put16(zip, zip64 ? 45 : 20);
        put16(zip, flags);
        put16(zip, 0);      // stored
        put16(zip, 0);      // time
        put16(zip, 0x0021); // 1980-01-01
        put32(zip, entry.data_descriptor ? 0 : crc);
        // All ones sends a reader to the zip64 field. Otherwise a zero here means the size follows
        // the data.
        put32(zip, zip64 ? full32 : entry.data_descriptor ? 0 : size);
        put32(zip, zip64 ? full32 : entry.data_descriptor ? 0 : announced);
        put16(zip, local_name.size());
        put16(zip, local_extra.size());
        zip += local_name + local_extra + entry.content;
        if (entry.data_descriptor) {
            put32(zip, 0x08074b50);
            put32(zip, crc);
            if (zip64) {
                put64(zip, size);
                put64(zip, announced);
            } else {
                put32(zip, size);
                put32(zip, announced);
            }
        }
        // The entry's bytes are already in the archive; skipping the rest leaves it out of both
        // the directory and the entry count.
        if (!entry.in_central) {
            continue;
        }
        ++central_entries;
        std::string central_extra = entry.extra;
        // Three 8-byte values make 24. Unlike the local field, this one has the real sizes even
        // when a descriptor is used, and adds the header's offset.
        if (zip64) {
            put16(central_extra, 0x0001);
            put16(central_extra, 24);
            put64(central_extra, announced);
            put64(central_extra, size);
            put64(central_extra, offset);
        }
        put32(central, 0x02014b50);
        // The high byte names the system, and 3 there is what makes readers take the upper half of
        // the external attributes as a Unix mode.
        put16(central, 3 << 8 | 20); // made on Unix
        put16(central, zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x0021);
        put32(central, crc);
        put32(central, zip64 ? full32 : size);
        put32(central, zip64 ? full32 : announced);
        put16(central, entry.name.size());
        put16(central, central_extra.size());
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // 0100644 is 0x81A4, so the field becomes 0x81A40000.
        put32(central, static_cast<std::uint64_t>(entry.mode) << 16);
        put32(central, zip64 ? full32 : offset);
        central += entry.name + central_extra;
    }
    const std::uint64_t central_offset = zip.size();
    zip += central;
    if (zip64) {
        const std::uint64_t record_offset = zip.size();
        put32(zip, 0x06064b50);
        // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 × 8 = 44.
        put64(zip, 44);
        put16(zip, 3 << 8 | 45);
        put16(zip, 45);
        put32(zip, 0);
        put32(zip, 0);
        put64(zip, central_entries);
        put64(zip, central_entries);
        put64(zip, central.size());
        put64(zip, central_offset);
        // The locator follows the zip64 record directly and leads back to it through
        // record_offset, since readers start from the end of the archive.
        put32(zip, 0x07064b50);
        put32(zip, 0);
        put64(zip, record_offset);
        put32(zip, 1);
    }
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, zip64 ? 0xFFFF : central_entries);
    put16(zip, zip64 ? 0xFFFF : central_entries);
    put32(zip, zip64 ? full32 : central.size());
    put32(zip, zip64 ? full32 : central_offset);
    put16(zip, 0);
    return zip;
}

// A folder comes before its contents; the order among siblings is whatever the file system gives.
// For "/w/A.app" the names begin with "A.app/".
std::vector<ZipItem> zip_items_of(const fs::path& folder) {
    std::vector<ZipItem> items;
    const fs::path base = folder.parent_path();
    items.push_back({fs::relative(folder, base).native() + "/", "", 0755});
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), base).native();
        if (entry.is_directory()) {
            items.push_back({name + "/", "", 0755});
        } else {
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            // The mask keeps the permission bits and drops the file type, which zip_bytes sets on
            // its own from the name.
            items.push_back({name, read_text(entry.path()), static_cast<int>(info.st_mode & 0777)});
        }
    }
    return items;
}

// The data is 1 + 2 + 4 = 7 bytes. System 3 with mode 0100755 gives 0x0314 and 0x81ED0000, the
// same layout as in the central directory.
std::string local_attributes_field(std::uint8_t system, std::uint32_t mode) {
    std::string data(1, '\x05'); // the bitmap: "version made by" and external attributes
    put16(data, static_cast<std::uint16_t>(system << 8 | 20));
    put32(data, mode << 16);
    std::string field;
    put16(field, 0x6c78);
    put16(field, static_cast<std::uint16_t>(data.size()));
    return field + data;
}

} // namespace morvane::testing
