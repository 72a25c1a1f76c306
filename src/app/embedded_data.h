#pragma once

#include <string_view>

// Files compiled into the program from data/ and assets/.
namespace morvane::embedded {

std::string_view builtin_apps_tsv();

} // namespace morvane::embedded
