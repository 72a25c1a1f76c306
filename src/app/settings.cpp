#include "app/settings.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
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
    // The system's folders keep no user's choice: the administrator's file and the options say it.
    const bool users_choice = !uses_system_folders();
    const std::string source = users_choice ? read_setting(source_txt_path()) : std::string();
    std::error_code error;
    if (!source.empty() && fs::is_directory(source, error)) {
        settings.source_dir = fs::path(source);
    } else if (!source_candidates.empty()) {
        settings.source_dir = source_candidates.front();
    }
    settings.online = source == online_marker || !settings.source_dir;
    settings.source_chosen = !source.empty();

    const std::string install = users_choice ? read_setting(install_txt_path()) : std::string();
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

bool install_folder_fixed(const ManagedSettings& managed) {
    return managed.install_dir || managed.updates_by_administrator;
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
    // What the file says is for every user of the Mac, the superuser's agent included: only a
    // file that nobody but the superuser could have written counts.
    const Result<std::optional<std::string>> text = read_protected_file(path, largest);
    if (!text) {
        return ignored(text.error());
    }
    if (!*text) {
        return {};
    }
    if (!is_valid_utf8(**text)) {
        return ignored("fichier pas en UTF-8");
    }
    const nlohmann::json root = nlohmann::json::parse(**text, nullptr, false);
    if (!root.is_object()) {
        return ignored("pas un objet JSON");
    }
    // A folder relative to wherever a program was started would be anywhere.
    const auto absolute_folder = [](const nlohmann::json& value) -> std::optional<fs::path> {
        if (!value.is_string() || value.get<std::string>().empty()) {
            return std::nullopt;
        }
        const fs::path folder(value.get<std::string>());
        return folder.is_absolute() ? std::optional(folder) : std::nullopt;
    };
    ManagedSettings managed;
    if (const auto source = root.find("source"); source != root.end()) {
        if (source->is_string() && source->get<std::string>() == online_marker) {
            managed.source = OnlineSource{};
        } else if (const std::optional<fs::path> folder = absolute_folder(*source)) {
            managed.source = *folder;
        } else {
            return ignored("« source » doit être « en-ligne » ou le chemin complet d'un dossier");
        }
    }
    if (const auto install = root.find("installation"); install != root.end()) {
        const std::optional<fs::path> folder = absolute_folder(*install);
        if (!folder) {
            return ignored("« installation » doit être le chemin complet d'un dossier");
        }
        managed.install_dir = *folder;
    }
    if (const auto updates = root.find("mises_a_jour"); updates != root.end()) {
        if (*updates == "administrateur") {
            managed.updates_by_administrator = true;
        } else if (*updates != "utilisateur") {
            return ignored("« mises_a_jour » doit être « administrateur » ou « utilisateur »");
        }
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
    } else if (managed.updates_by_administrator) {
        // The administrator's agent installs into the system's folder, and nowhere else.
        settings.install_dir = default_install_dir();
    }
    return settings;
}

} // namespace morvane
