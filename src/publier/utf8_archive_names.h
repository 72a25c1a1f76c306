#pragma once

#include <locale.h>

namespace morvane {

// Zip names are UTF-8, flagged so by the tools that make archives; libarchive converts them to
// the thread's locale and refuses every non-ASCII name under the C locale. While this object
// lives, the calling thread (only) reads them in a UTF-8 locale.
class Utf8ArchiveNames {
  public:
    Utf8ArchiveNames() {
        for (const char* name : {"C.UTF-8", "UTF-8", "en_US.UTF-8"}) {
            utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (utf8_) {
                previous_ = uselocale(utf8_);
                return;
            }
        }
    }
    ~Utf8ArchiveNames() {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    Utf8ArchiveNames(const Utf8ArchiveNames&) = delete;
    Utf8ArchiveNames& operator=(const Utf8ArchiveNames&) = delete;

  private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

} // namespace morvane
