/*
 * Keeps a user's choices of source and install folder as two small text files, and turns them into
 * the settings a start uses. Reading reports no failure: a choice that cannot be read counts as
 * none, and a default takes its place.
 */
#include "app/settings.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"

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
    // A failure here is not reported by itself: the result of the write tells the caller whether
    // the choice was kept.
    fs::create_directories(path.parent_path(), ignored);
    return write_file_replacing(path, text).ok();
}

} // namespace

StartupSettings read_startup_settings(const std::vector<fs::path>& source_candidates,
                                      const RunScope& scope) {
    StartupSettings settings;
    const bool users_choice = !scope.for_the_system();
    const std::string source = users_choice ? read_setting(source_txt_path()) : std::string();
    std::error_code error;
    if (!source.empty() && fs::is_directory(source, error)) {
        settings.source_dir = fs::path(source);
    } else if (!source_candidates.empty()) {
        settings.source_dir = source_candidates.front();
    }
    // With "/Volumes/A" saved but gone and "/B" the first candidate, source_dir is "/B" and online
    // is false; with no candidate, online is true. The saved marker makes it true even when a
    // candidate has filled source_dir.
    settings.online = source == online_marker || !settings.source_dir;
    // Stays true when the saved folder is gone and another source took its place.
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

} // namespace morvane
