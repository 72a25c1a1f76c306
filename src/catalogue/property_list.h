#pragma once

#include <plist/plist.h>
#include <string_view>

namespace morvane {

// Parses a property list in the XML or the binary format, told apart by the binary magic;
// nullptr when the bytes are neither. The caller frees the result with plist_free.
// (libplist's own dispatcher gained an argument in 2.3; these two readers kept theirs, so the
// same code builds against Debian's 2.2 and Homebrew's 2.6.)
plist_t parse_property_list(std::string_view bytes);

} // namespace morvane
