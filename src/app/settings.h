#pragma once

#include "app/run_scope.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// The text of source.txt that stands for the distribution server.
inline constexpr std::string_view online_marker = "en-ligne";

struct StartupSettings {
    std::optional<fs::path> source_dir;
    bool online = true;
    fs::path install_dir;
    // Whether a source was chosen: saved by the user (source.txt) or fixed by the administrator.
    // Without one the launcher is on its first run and its choices are offered at once.
    bool source_chosen = false;
};

// Reads source.txt and install.txt once at start-up. `source_candidates` are the discovered
// source folders, in order; the first one stands in for a saved folder that no longer exists.
// The system's run keeps no user's choice: the administrator's file and the options say it.
StartupSettings read_startup_settings(const std::vector<fs::path>& source_candidates,
                                      const RunScope& scope);

struct OnlineSource {
    bool operator==(const OnlineSource&) const = default;
};
using SourceSetting = std::variant<OnlineSource, fs::path>;

// Save a setting for the next start. A failure leaves the old file (or none) and is only
// reported to the caller, which may ignore it: the choice still applies to this run.
bool write_source_setting(const SourceSetting& source);
bool write_install_setting(const fs::path& install_dir);

} // namespace morvane
