#include "enligne/archive_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <locale.h>
#include <memory>
#include <string_view>

namespace morvane {
namespace {

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

bool entry_stays_inside(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

Utf8ArchiveNames::Utf8ArchiveNames() {
    for (const char* name : {"C.UTF-8", "UTF-8", "en_US.UTF-8"}) {
        utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        if (utf8_) {
            previous_ = uselocale(utf8_);
            return;
        }
    }
}

Utf8ArchiveNames::~Utf8ArchiveNames() {
    if (utf8_) {
        uselocale(previous_);
        freelocale(utf8_);
    }
}

bool archive_stays_inside(const std::filesystem::path& path) {
    const Utf8ArchiveNames utf8_names;
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return false;
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return true;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return false;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name || !entry_stays_inside(name)) {
            return false;
        }
        archive_read_data_skip(reader.get());
    }
}

} // namespace morvane
