/*
 * Reads the embedded table of known apps and answers lookups by bundle identifier. The rows are
 * parsed on first use, the first lookup indexes them in a map, and both then last until the
 * program exits. Rows are views into the embedded data, which must therefore stay in place while
 * they are used.
 */
#include "catalogue/builtin_apps.h"

#include "base/embedded_data.h"

#include <string_view>
#include <unordered_map>

namespace morvane {
namespace {

// Splits off the text up to the first `separator`, leaving the rest (after it) in `text`.
std::string_view take_until(std::string_view& text, char separator) {
    const std::size_t end = text.find(separator);
    const std::string_view head = text.substr(0, end);
    // Without a separator the head is the whole text and nothing remains. npos needs its own case:
    // npos + 1 wraps to 0, which would remove nothing and keep read_table looping.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return head;
}

std::vector<BuiltinAppInfo> read_table(std::string_view data) {
    std::vector<BuiltinAppInfo> rows;
    while (!data.empty()) {
        std::string_view line = take_until(data, '\n');
        // Tolerates a data file saved with Windows line endings.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        BuiltinAppInfo row;
        row.bundle_id = take_until(line, '\t');
        row.category = take_until(line, '\t');
        // Takes the rest of the line, further tabs included; it is empty when the line has fewer
        // than three fields.
        row.description = line;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

const std::vector<BuiltinAppInfo>& builtin_app_table() {
    static const std::vector<BuiltinAppInfo> table = read_table(embedded::builtin_apps_tsv());
    return table;
}

std::optional<BuiltinAppInfo> builtin_app_info(std::string_view bundle_id) {
    static const std::unordered_map<std::string_view, BuiltinAppInfo> by_id = [] {
        std::unordered_map<std::string_view, BuiltinAppInfo> map;
        for (const BuiltinAppInfo& row : builtin_app_table()) {
            // emplace keeps the first row when an identifier appears twice.
            map.emplace(row.bundle_id, row);
        }
        return map;
    }();
    const auto found = by_id.find(bundle_id);
    if (found == by_id.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace morvane
