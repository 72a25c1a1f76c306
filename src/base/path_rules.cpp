/*
 * Splits paths into components and answers questions about them by comparing or trimming those
 * components. The work is on text alone: the disk is not consulted, links are not resolved and
 * ".." stays a component like another. The name, stem and extension functions build on one
 * another, and share one rule for which dot starts an extension.
 */
#include "base/path_rules.h"

#include "base/text.h"

namespace morvane {

std::vector<std::string> path_components(const fs::path& path) {
    const std::string& text = path.native();
    std::vector<std::string> components;
    std::size_t at = 0;
    if (!text.empty() && text.front() == '/') {
        components.emplace_back("/");
        // A path made only of slashes gives npos here, which skips the loop and leaves the root
        // alone.
        at = text.find_first_not_of('/');
    }
    while (at != std::string::npos && at < text.size()) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string name = text.substr(at, end - at);
        // "./a" keeps its first "." but "/./a" does not, since the root is already a component by
        // then.
        const bool leading_current = components.empty() && at == 0 && name == ".";
        if (!name.empty() && (name != "." || leading_current)) {
            components.push_back(std::move(name));
        }
        at = end + 1;
    }
    return components;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    const auto whole = path_components(path);
    const auto start = path_components(prefix);
    if (start.size() > whole.size()) {
        return false;
    }
    // Whole names are compared, so "/ab" does not start with "/a"; an empty prefix begins any
    // path.
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (start[i] != whole[i]) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> file_name(const fs::path& path) {
    auto components = path_components(path);
    if (components.empty()) {
        return std::nullopt;
    }
    std::string& last = components.back();
    if (last == "/" || last == "." || last == "..") {
        return std::nullopt;
    }
    return std::move(last);
}

std::optional<fs::path> parent_folder(const fs::path& path) {
    const auto components = path_components(path);
    if (components.empty() || (components.size() == 1 && components.front() == "/")) {
        return std::nullopt;
    }
    // A single relative name such as "a" has an empty path as its parent, not nullopt; "/a" gives
    // "/".
    fs::path parent;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        parent /= components[i];
    }
    return parent;
}

namespace {

// The position of the dot that starts the extension, if the name has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
    // The last dot decides: "a.tar.gz" has the extension "gz", and "a." has an empty extension
    // rather than none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return dot;
}

} // namespace

std::optional<std::string> file_stem(const fs::path& path) {
    auto name = file_name(path);
    if (!name) {
        return std::nullopt;
    }
    if (const auto dot = extension_dot(*name)) {
        name->resize(*dot);
    }
    return name;
}

std::optional<std::string> file_extension(const fs::path& path) {
    const auto name = file_name(path);
    if (!name) {
        return std::nullopt;
    }
    const auto dot = extension_dot(*name);
    if (!dot) {
        return std::nullopt;
    }
    return name->substr(*dot + 1);
}

// The result points into the caller's text, which must outlive it.
std::optional<std::string_view> name_extension(std::string_view name) {
    const auto dot = extension_dot(name);
    if (!dot) {
        return std::nullopt;
    }
    return name.substr(*dot + 1);
}

std::string path_text(const fs::path& path) {
    return utf8_lossy(path.native());
}

// A NUL matters because system calls take C strings and would stop at it, using a shorter name
// than the one checked.
bool is_safe_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace morvane
