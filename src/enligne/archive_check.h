#pragma once

#include <filesystem>
#include <locale.h>

namespace morvane {

// Zip names are UTF-8, flagged so by the tools that make archives; libarchive converts them to
// the thread's locale and refuses every non-ASCII name under the C locale. While this object
// lives, the calling thread (only) reads them in a UTF-8 locale.
class Utf8ArchiveNames {
  public:
    Utf8ArchiveNames();
    ~Utf8ArchiveNames();
    Utf8ArchiveNames(const Utf8ArchiveNames&) = delete;
    Utf8ArchiveNames& operator=(const Utf8ArchiveNames&) = delete;

  private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

// Whether every entry of a zip archive stays inside the folder it is unpacked into: no absolute
// path and no ".." component. An archive that cannot be read is not safe.
bool archive_stays_inside(const std::filesystem::path& archive);

} // namespace morvane
