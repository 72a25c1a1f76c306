#pragma once

#include <string_view>

// Files compiled into the program from data/ and assets/.
namespace morvane::embedded {

std::string_view builtin_apps_tsv();
std::string_view icon_light_png();   // 512 × 512
std::string_view icon_dark_png();    // 512 × 512
std::string_view suite_folder_png(); // 1024 × 1024

} // namespace morvane::embedded
