#include "support/zip_archive.h"

#include "support/isolated_test.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace morvane::testing {

std::string zip_bytes(const std::vector<ZipItem>& items) {
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // Names are stored as UTF-8 and flagged so, as the archiving tools of the Mac do.
    archive_write_set_options(writer, "hdrcharset=UTF-8");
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
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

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
            items.push_back({name, read_text(entry.path()), static_cast<int>(info.st_mode & 0777)});
        }
    }
    return items;
}

} // namespace morvane::testing
