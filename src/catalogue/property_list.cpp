/*
 * Hands property-list bytes to libplist's binary or XML reader and returns the resulting tree.
 */
#include "catalogue/property_list.h"

#include <cstdint>
#include <limits>

namespace morvane {

plist_t parse_property_list(std::string_view bytes) {
    // libplist takes 32-bit lengths; the cast below would silently truncate anything longer.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), size)) {
        plist_from_bin(bytes.data(), size, &root);
    } else {
        plist_from_xml(bytes.data(), size, &root);
    }
    return root;
}

} // namespace morvane
