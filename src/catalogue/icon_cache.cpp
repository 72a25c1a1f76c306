#include "catalogue/icon_cache.h"

#include "app/paths.h"
#include "base/path_rules.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/tool_runner.h"
#include "install/tools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

constexpr std::size_t online_digest_prefix = 12;
// An icon whose manifest gives no size: a 128-pixel PNG is a few tens of kilobytes.
constexpr std::uint64_t unannounced_icon_limit = 16u << 20;
// Online icons come several at a time, each within its own time: one stalled icon holds up
// neither the others nor the next refresh for long.
constexpr std::size_t icon_downloads_at_once = 4;
constexpr auto icon_time_limit = std::chrono::seconds(30);

std::optional<std::string> safe_name(std::string name) {
    if (!is_safe_file_name(name)) {
        return std::nullopt;
    }
    return name;
}

bool exists_as_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Several tasks may convert the same icon at once (a refresh can start one before the last has
// ended). Each writes its own file and renames it onto the target, so the target is only ever
// absent or complete: a half-written PNG would otherwise be reused as is by every later run.
fs::path private_temporary(const fs::path& target, std::string_view extension) {
    static std::atomic<unsigned long> counter{0};
    return fs::path(target.native() + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + std::string(extension));
}

// The cached icon of an online entry, downloading and verifying it when it is not there yet.
std::optional<fs::path> online_icon(const AppEntry& entry, const fs::path& cache_folder) {
    const std::optional<std::string> name = online_icon_name(entry);
    if (!name) {
        return std::nullopt;
    }
    const fs::path target = cache_folder / *name;
    if (exists_as_file(target)) {
        return target;
    }
    const FileManifest& icon = *entry.online->icon;
    const fs::path download = private_temporary(target, ".part");
    std::error_code error;
    const auto deadline = std::chrono::steady_clock::now() + icon_time_limit;
    if (fetch_distribution_file(icon.path, [&](const std::string& url) {
            Status downloaded = curl_download(
                url, download, download_limit(icon, unannounced_icon_limit), deadline);
            return downloaded ? verify_file(download, icon) : downloaded;
        })) {
        fs::rename(download, target, error);
        if (!error) {
            return target;
        }
    }
    fs::remove(download, error);
    return std::nullopt;
}

// The cached icon of a folder entry, converting the bundle's .icns when it is not there yet.
std::optional<fs::path> folder_icon(const AppEntry& entry, const fs::path& cache_folder) {
    if (!entry.icon_file) {
        return std::nullopt;
    }
    const std::optional<std::string> name = folder_icon_name(entry);
    if (!name) {
        return std::nullopt;
    }
    std::error_code error;
    fs::create_directories(cache_folder, error);
    const fs::path target = cache_folder / *name;
    if (exists_as_file(target)) {
        return target;
    }
    const fs::path temporary = private_temporary(target, ".png");
    const Result<ToolOutput> converted =
        run_tool(tools::convert_icon_to_png(*entry.icon_file, temporary));
    if (converted && converted->exit_ok && exists_as_file(temporary)) {
        fs::rename(temporary, target, error);
        if (!error) {
            return target;
        }
    }
    fs::remove(temporary, error);
    return std::nullopt;
}

} // namespace

fs::path icon_cache_dir() {
    return cache_dir(RunScope::user()) / "icones";
}

std::optional<std::string> folder_icon_name(const AppEntry& entry) {
    return safe_name(entry.bundle_id + "-" + entry.version + ".png");
}

std::optional<std::string> online_icon_name(const AppEntry& entry) {
    if (!entry.online || !entry.online->icon) {
        return std::nullopt;
    }
    return safe_name(entry.bundle_id + "-" +
                     entry.online->icon->sha256.substr(0, online_digest_prefix) + ".png");
}

void extract_icons(std::vector<AppEntry> entries, Shared<IconMap> icons, fs::path cache_folder) {
    const auto give = [&](const AppEntry& entry, std::optional<fs::path> icon) {
        if (icon) {
            icons.with(
                [&](IconMap& map) { map.insert_or_assign(entry.bundle_id, std::move(*icon)); });
        }
    };
    std::vector<const AppEntry*> online;
    for (const AppEntry& entry : entries) {
        if (entry.online) {
            online.push_back(&entry);
        } else {
            give(entry, folder_icon(entry, cache_folder));
        }
    }
    // Each worker takes the next online icon not taken yet.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < online.size();) {
            give(*online[i], online_icon(*online[i], cache_folder));
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < std::min(icon_downloads_at_once, online.size()); ++i) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void forget_broken_icon(const Shared<IconMap>& icons, const std::string& bundle_id,
                        const fs::path& path, const fs::path& cache_folder) {
    icons.with([&](IconMap& map) {
        if (const auto found = map.find(bundle_id); found != map.end() && found->second == path) {
            map.erase(found);
        }
    });
    if (const auto folder = parent_folder(path); folder && same_path(*folder, cache_folder)) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

std::vector<AppEntry> entries_without_icon(const std::vector<AppEntry>& entries,
                                           const IconMap& icons) {
    std::vector<AppEntry> missing;
    for (const AppEntry& entry : entries) {
        if (!icons.contains(entry.bundle_id)) {
            missing.push_back(entry);
        }
    }
    return missing;
}

} // namespace morvane
