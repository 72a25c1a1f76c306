/*
 * Walks a target name by name: `folder` is the place reached so far and `rest` the names still to
 * take. A link met on the way is replaced by the names of its own target, put at the front of
 * `rest`. Climbing above the top ends the walk at once.
 */
#include "enligne/link_walk.h"

#include "base/text.h"

#include <deque>
#include <utility>

namespace morvane {
namespace {

constexpr int most_links_followed = 40;

std::deque<std::string> path_parts(std::string_view path) {
    std::deque<std::string> parts;
    for (const std::string_view part : split_text(path, "/")) {
        parts.emplace_back(part);
    }
    return parts;
}

} // namespace

bool link_stays_below_top(std::vector<std::string> folder, std::string_view target,
                          const LinkAt& link_at) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    std::deque<std::string> rest = path_parts(target);
    int followed = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (folder.empty()) {
                return false; // above the top
            }
            folder.pop_back();
            continue;
        }
        folder.push_back(std::move(part));
        const std::optional<std::string> next = link_at(folder);
        if (!next) {
            continue;
        }
        if (++followed > most_links_followed || next->empty() || next->front() == '/') {
            return false;
        }
        // A target starts from the folder that holds the link. With a/b linking to ../c, b comes
        // off, ".." removes a, and c is added.
        folder.pop_back();
        std::deque<std::string> parts = path_parts(*next);
        rest.insert(rest.begin(), parts.begin(), parts.end());
    }
    return true;
}

} // namespace morvane
