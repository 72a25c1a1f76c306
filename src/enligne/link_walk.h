#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The target of the link that a path of names below the top folder is, or nothing where that
// path is no link (or does not exist).
using LinkAt = std::function<std::optional<std::string>(const std::vector<std::string>& names)>;

// Whether a link's target, followed as the system follows it (through every link met on the way),
// stays below the top folder of a tree. `folder` holds the names from below the top down to the
// link's own folder. A part that is no link is taken as written; an absolute or empty target, or
// more than 40 links followed (where the system gives up, ELOOP), is refused.
bool link_stays_below_top(std::vector<std::string> folder, std::string_view target,
                          const LinkAt& link_at);

} // namespace morvane
