#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace morvane {

// Asks the user for a folder with the system's chooser; blocks until the answer. Nothing when
// the user cancels; a failure text when the chooser cannot start.
Result<std::optional<std::filesystem::path>> choose_folder(std::string_view prompt);

} // namespace morvane
