#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace morvane {

struct BuiltinAppInfo {
    std::string_view bundle_id;
    std::string_view category;
    std::string_view description;
};

// The built-in rows, in the order of the data file.
const std::vector<BuiltinAppInfo>& builtin_app_table();

// The category and description of a known app (exact match of the whole identifier).
std::optional<BuiltinAppInfo> builtin_app_info(std::string_view bundle_id);

} // namespace morvane
