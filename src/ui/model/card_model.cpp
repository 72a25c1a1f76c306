#include "ui/model/card_model.h"

#include "app/paths.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/version.h"
#include "ui/palette.h"

#include <algorithm>
#include <cmath>

namespace morvane::ui {
namespace {

Rgba opaque(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 0xFF};
}

// The amber of updates at alpha 0xB3 (70 %), blended over what lies below it.
constexpr Rgba update_border{0xF5, 0xB3, 0x42, 0xB3};

constexpr std::uint64_t megabyte = 1000 * 1000;
constexpr std::uint64_t gigabyte = 1000 * megabyte;

// A size in the unit, rounded down, with a decimal comma: one decimal in Mo, two in Go.
std::string decimal_text(std::uint64_t bytes, std::uint64_t unit) {
    const std::uint64_t decimals = unit == gigabyte ? 100 : 10;
    const std::uint64_t scaled = bytes / (unit / decimals);
    std::string fraction = std::to_string(scaled % decimals);
    fraction.insert(0, (decimals == 100 ? 2 : 1) - fraction.size(), '0');
    return std::to_string(scaled / decimals) + "," + fraction;
}

} // namespace

std::optional<DownloadBar> download_bar(const TaskMessage& task) {
    if (!task.is_running() || task.text != label_downloading || !task.progress) {
        return std::nullopt;
    }
    const auto [received, total] = *task.progress;
    if (total == 0) {
        const std::uint64_t unit = received >= gigabyte ? gigabyte : megabyte;
        return DownloadBar{std::nullopt,
                           decimal_text(received, unit) + (unit == gigabyte ? " Go" : " Mo")};
    }
    const std::uint64_t unit = total >= gigabyte ? gigabyte : megabyte;
    // Shown rounded down, so that 100 % only appears once every byte is there.
    const double ratio = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
    const int percent = received >= total ? 100 : std::min(99, static_cast<int>(ratio * 100.0));
    return DownloadBar{static_cast<float>(ratio),
                       std::to_string(percent) + " % · " + decimal_text(received, unit) + " / " +
                           decimal_text(total, unit) + (unit == gigabyte ? " Go" : " Mo")};
}

bool is_in_place(const AppEntry& entry, const std::optional<InstalledApp>& installed,
                 const std::filesystem::path& install_dir) {
    if (!installed) {
        return true;
    }
    const auto folder = parent_folder(installed->path);
    if (!folder) {
        return false;
    }
    if (entry.bundle_id == launcher_bundle_id) {
        return same_path(*folder, applications_dir()) ||
               same_path(*folder, home_applications_dir());
    }
    return same_path(*folder, install_dir) || same_path(*folder, personal_suite_dir());
}

CardModel card_model(const AppEntry& entry, const InstalledMap& installed,
                     const std::optional<TaskMessage>& task,
                     const std::filesystem::path& install_dir, bool hovered) {
    CardModel card;
    const AppStatus status = app_status(entry, installed);
    if (status.installed) {
        card.installed = *status.installed;
    }
    card.update_available = status.update_available;
    card.task = task;
    card.in_place = is_in_place(entry, card.installed, install_dir);

    if (task && task->kind == TaskMessage::Kind::Failed) {
        card.status_text = task->text;
        card.status_colour = palette::error;
    } else if (!card.installed) {
        card.status_text = entry.version + " · non installée";
        card.status_colour = palette::secondary_text;
    } else if (card.update_available) {
        card.status_text = card.installed->version + " → " + entry.version;
        card.status_colour = palette::accent;
    } else if (is_newer_version(card.installed->version, entry.version)) {
        card.status_text = card.installed->version + " (source : " + entry.version + ")";
        card.status_colour = palette::success;
    } else {
        card.status_text = card.installed->version + " · à jour";
        card.status_colour = palette::success;
    }

    card.border = card.update_available ? update_border
                  : hovered             ? opaque(palette::hovered_border)
                                        : opaque(palette::card_border);

    if (task && task->is_running()) {
        card.download = download_bar(*task);
        return card;
    }
    if (!card.installed) {
        card.controls = {CardControl::Install};
        return card;
    }
    card.controls = {CardControl::Menu, CardControl::Open};
    if (!card.in_place && !card.update_available) {
        card.controls.push_back(CardControl::Tidy);
    }
    if (card.update_available) {
        card.controls.push_back(CardControl::Update);
    }
    card.menu = {MenuItem::Reveal};
    if (!card.update_available) {
        card.menu.push_back(MenuItem::Reinstall);
    }
    if (!card.in_place) {
        card.menu.push_back(MenuItem::TidyIntoSuite);
    }
    card.menu.push_back(MenuItem::Uninstall);
    return card;
}

GridLayout grid_layout(float scroll_width) {
    GridLayout grid;
    grid.width = scroll_width - 4.0f;
    grid.columns = std::max(1, static_cast<int>(std::floor((grid.width + card_gap) / 300.0f)));
    grid.card_width =
        std::floor((grid.width - static_cast<float>(grid.columns - 1) * card_gap) / grid.columns);
    return grid;
}

float card_height(float name_row, float category_row, float description_row) {
    return std::max(
        116.0f, std::ceil(name_row + category_row + 2 * description_row + (12 + 3) + 8 + 24 + 12));
}

} // namespace morvane::ui
