#include "platform/platform.h"

#include <copyfile.h>

namespace morvane::platform {

void copy_extended_attributes(int from, int to) {
    // The attributes only: an access control list of the source would reach past the copy's own
    // permissions.
    ::fcopyfile(from, to, nullptr, COPYFILE_XATTR);
}

} // namespace morvane::platform
