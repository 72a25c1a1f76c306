#pragma once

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
StartupSettings read_startup_settings(const std::vector<fs::path>& source_candidates);

struct OnlineSource {
    bool operator==(const OnlineSource&) const = default;
};
using SourceSetting = std::variant<OnlineSource, fs::path>;

// What an administrator fixes for every user of the Mac, in "gere.json" of the system's settings
// folder: the source ("source": "en-ligne" or a folder) and the install folder
// ("installation"), each a whole path. A fixed setting is neither shown with its choosers nor
// changed, by the window or the station tool; the user's own settings files are left as they
// are. With "mises_a_jour": "administrateur" the apps are the administrator's to install: the
// superuser's agent installs them into the system's folder, and users ask it for them.
struct ManagedSettings {
    std::optional<SourceSetting> source;
    std::optional<fs::path> install_dir;
    bool updates_by_administrator = false;
    bool operator==(const ManagedSettings&) const = default;
};

// Whether users may not choose the install folder: the administrator fixed it, or installs the
// apps (into the system's folder).
bool install_folder_fixed(const ManagedSettings& managed);

fs::path managed_settings_path();

// Reads gere.json, when it and every folder above it are the superuser's and writable by no one
// else, never through a link; a file that cannot be read, that is not the superuser's, or that is
// malformed (a relative path among them) is logged and ignored.
ManagedSettings read_managed_settings();

// The settings in force: the user's, but for what the administrator fixes.
StartupSettings apply_managed_settings(StartupSettings settings, const ManagedSettings& managed);

// Save a setting for the next start. A failure leaves the old file (or none) and is only
// reported to the caller, which may ignore it: the choice still applies to this run.
bool write_source_setting(const SourceSetting& source);
bool write_install_setting(const fs::path& install_dir);

} // namespace morvane
