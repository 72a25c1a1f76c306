#include "app/settings.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"

#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace morvane {
namespace {

// The trimmed text of a settings file; empty when it is missing, unreadable or not UTF-8.
std::string read_setting(const fs::path& path) {
    const Result<std::string> content = read_file(path);
    if (!content || !is_valid_utf8(*content)) {
        return {};
    }
    return std::string(trim_white_space(*content));
}

bool write_setting(const fs::path& path, std::string_view text) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return write_file_replacing(path, text).ok();
}

} // namespace

StartupSettings read_startup_settings(const std::vector<fs::path>& source_candidates) {
    StartupSettings settings;
    const std::string source = read_setting(source_txt_path());
    std::error_code error;
    if (!source.empty() && fs::is_directory(source, error)) {
        settings.source_dir = fs::path(source);
    } else if (!source_candidates.empty()) {
        settings.source_dir = source_candidates.front();
    }
    settings.online = source == online_marker || !settings.source_dir;
    settings.source_chosen = !source.empty();

    const std::string install = read_setting(install_txt_path());
    settings.install_dir = install.empty() ? default_install_dir() : fs::path(install);
    return settings;
}

bool write_source_setting(const SourceSetting& source) {
    if (std::holds_alternative<OnlineSource>(source)) {
        return write_setting(source_txt_path(), online_marker);
    }
    return write_setting(source_txt_path(), path_text(std::get<fs::path>(source)));
}

bool write_install_setting(const fs::path& install_dir) {
    return write_setting(install_txt_path(), path_text(install_dir));
}

fs::path managed_settings_path() {
    return system_settings_dir() / "gere.json";
}

ManagedSettings read_managed_settings() {
    // A few lines; anything much larger is not the administrator's file.
    constexpr std::uint64_t largest = 64 * 1024;
    const fs::path path = managed_settings_path();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return {};
    }
    const auto ignored = [&](const std::string& why) {
        log_line("réglages gérés ignorés : " + path_text(path) + " : " + why);
        return ManagedSettings{};
    };
    const Result<std::optional<std::string>> text = read_regular_file_at_most(path, largest);
    if (!text) {
        return ignored(text.error());
    }
    if (!*text || !is_valid_utf8(**text)) {
        return ignored("fichier trop gros ou pas en UTF-8");
    }
    const nlohmann::json root = nlohmann::json::parse(**text, nullptr, false);
    if (!root.is_object()) {
        return ignored("pas un objet JSON");
    }
    ManagedSettings managed;
    if (const auto source = root.find("source"); source != root.end()) {
        if (!source->is_string() || source->get<std::string>().empty()) {
            return ignored("« source » doit être « en-ligne » ou un dossier");
        }
        const std::string value = source->get<std::string>();
        managed.source =
            value == online_marker ? SourceSetting(OnlineSource{}) : SourceSetting(fs::path(value));
    }
    if (const auto install = root.find("installation"); install != root.end()) {
        if (!install->is_string() || install->get<std::string>().empty()) {
            return ignored("« installation » doit être un dossier");
        }
        managed.install_dir = fs::path(install->get<std::string>());
    }
    return managed;
}

StartupSettings apply_managed_settings(StartupSettings settings, const ManagedSettings& managed) {
    if (managed.source) {
        settings.source_chosen = true;
        settings.online = std::holds_alternative<OnlineSource>(*managed.source);
        settings.source_dir = settings.online
                                  ? std::nullopt
                                  : std::optional<fs::path>(std::get<fs::path>(*managed.source));
    }
    if (managed.install_dir) {
        settings.install_dir = *managed.install_dir;
    }
    return settings;
}

} // namespace morvane
