#pragma once

#include <string_view>

// Files compiled into the program from data/ and assets/.
namespace morvane::embedded {

std::string_view builtin_apps_tsv();
std::string_view icon_light_png();   // 512 × 512
std::string_view icon_dark_png();    // 512 × 512
std::string_view suite_folder_png(); // 1024 × 1024
std::string_view server_base_url();  // one line
std::string_view publisher_key();    // 64 hexadecimal digits and a line break

} // namespace morvane::embedded
