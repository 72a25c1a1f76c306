#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// The components of a path: the root "/" if absolute, then each name; empty names and "."
// (except a leading one) are dropped, so "a//b/" and "a/./b" have the same components as "a/b".
std::vector<std::string> path_components(const fs::path& path);

bool same_path(const fs::path& a, const fs::path& b);

// True when the components of `prefix` begin the components of `path`.
bool path_starts_with(const fs::path& path, const fs::path& prefix);

// The last component when it is a name (not the root, "." or ".."), as raw bytes.
std::optional<std::string> file_name(const fs::path& path);

// The path without its last component; none for a root or an empty path.
std::optional<fs::path> parent_folder(const fs::path& path);

// The file name without its last extension (".app" has no extension: its stem is ".app").
std::optional<std::string> file_stem(const fs::path& path);

// The text after the last "." of the file name, when that dot is not its first character.
std::optional<std::string> file_extension(const fs::path& path);
// The same for a file name alone (an entry of a folder listing), without splitting a path.
std::optional<std::string_view> name_extension(std::string_view name);

// The path as UTF-8 text, invalid bytes replaced.
std::string path_text(const fs::path& path);

// A value from outside may become one file-name component only when this holds: it is not
// empty, ".", or "..", and holds no "/" and no NUL, so it can never make a path leave its folder.
bool is_safe_file_name(std::string_view name);

} // namespace morvane
