#pragma once

#include <filesystem>

namespace morvane {

// Whether every entry of a zip archive stays inside the folder it is unpacked into: no absolute
// path and no ".." component. An archive that cannot be read is not safe.
bool archive_stays_inside(const std::filesystem::path& archive);

} // namespace morvane
