#pragma once

#include "app/tasks.h"
#include "catalogue/app_entry.h"
#include "catalogue/installed.h"
#include "install/requests.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What one app card shows and offers, decided from the app's state alone.
namespace morvane::ui {

// A colour with straight (not premultiplied) alpha: the renderer blends each channel by the alpha.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
    bool operator==(const Rgba&) const = default;
};

enum class CardControl {
    Cancel,
    Install,
    Menu,
    Open,
    Tidy,
    Update,
    GoBack, // "Revenir": to the older version a pin or a withdrawal offers
    AskInstall,
    AskUpdate
};
enum class MenuItem {
    ShowLog,
    WhatsNew,
    Reveal,
    Reinstall,
    TidyIntoSuite,
    Uninstall,
    AskUninstall
};

// On a station whose apps the administrator installs: what this user asked the agent for, and
// its last answer since.
struct AdministeredApp {
    std::optional<RequestedAction> asked;
    std::optional<RequestOutcome> answer;
    // Its update, put off while the app is open, as the agent's record keeps it; the notice the
    // administrator gives before a deadline (minutes), and the time now (Unix seconds).
    std::optional<PendingUpdate> pending;
    double notice_minutes = 15;
    std::int64_t now = 0;
};

// "2.3 en attente : à sa fermeture, au plus tard jeudi 19:00", or without a deadline "2.3 en
// attente : à sa fermeture"; past its deadline, "2.3 en attente : échéance passée, à sa
// fermeture".
std::string pending_update_text(const PendingUpdate& pending, double notice_minutes,
                                std::int64_t now);

// "installation demandée", "mise à jour demandée", "désinstallation demandée".
std::string asked_text(RequestedAction action);

// The bar that replaces the spinner while the app's archive downloads.
struct DownloadBar {
    std::optional<float> fraction; // 0 to 1; none when the size to come is not known
    std::string caption; // "42 % · 12,3 / 29,1 Mo · 12 Mo/s · 1 min", "12,3 Mo" without size
    std::string short_caption; // without the sizes, for a bar too narrow for the caption
};

// What a control and a menu item say.
const char* control_caption(CardControl control);
const char* control_caption(MenuItem item);

// The control the keyboard's focus lands on when it comes to the card: the action the card is
// there for (update, install, open, cancel), else the first there is.
std::optional<CardControl> main_control(const std::vector<CardControl>& controls);

// The bar for a running task, when it is downloading and has reported bytes; else none.
std::optional<DownloadBar> download_bar(const TaskMessage& task);

// The question an update asks before it quits open apps: "{app} est ouverte : la quitter pour la
// mettre à jour ?", or for several "{a}, {b} et {c} sont ouvertes : les quitter pour les mettre
// à jour ?"; an install's: "… pour l'installer ?", "… pour les installer ?".
std::string open_apps_question(const std::vector<std::string>& names, bool install = false);

// The line under that question, in the number of the apps it names.
std::string open_apps_note(std::size_t count, bool install = false);

// The question's "later": "À sa fermeture", or for several "À leur fermeture".
std::string at_close_label(std::size_t count);

// The line a failed card shows for `failure`: the cause it names in French, capitalised, with
// what to do when the text says it; the whole text when it names no such cause.
std::string failure_cause_line(const std::string& failure);

// The status's tooltip on a failed card: the whole text, and where the details are.
std::string failure_tooltip(const std::string& failure);

struct CardModel {
    std::optional<InstalledApp> installed;
    bool update_available = false;
    std::optional<TaskMessage> task;
    bool in_place = true;
    bool open = false; // the installed app runs
    std::string status_text;
    std::uint32_t status_colour = 0;
    // Read on hover of the version change, when the publisher said what the version brings:
    // "Nouveautés de la version 2.3.1 :" and the text's first lines.
    std::string status_tooltip;
    // A failed task: its cause in the user's words, shown whole on lines of its own where the
    // description is ("Disque plein — libérer de la place, puis recommencer."); the whole text,
    // with its paths, is the status's tooltip.
    std::string failure_cause;
    Rgba border;
    // While the archive downloads: the progress bar shown instead of the spinner.
    std::optional<DownloadBar> download;
    // The bottom row's controls, the first one at the far right. While a task runs, only
    // "Annuler" while the app downloads.
    std::vector<CardControl> controls;
    // The "…" menu's items, top to bottom.
    std::vector<MenuItem> menu;
};

// `open`: the installed app's program runs. `administered`, on a station whose apps the
// administrator installs: the card offers to ask the agent instead of installing, updating or
// uninstalling, never writes in the install folder, and says what was asked and answered.
CardModel card_model(const AppEntry& entry, const InstalledMap& installed,
                     const std::optional<TaskMessage>& task,
                     const std::filesystem::path& install_dir, bool hovered, bool open = false,
                     const std::optional<AdministeredApp>& administered = std::nullopt,
                     bool updates_at_close = false);

// The grid's measures for a scroll area of this width.
struct GridLayout {
    float width = 0; // usable width
    int columns = 1;
    float card_width = 0;
};
inline constexpr float card_gap = 10.0f;
GridLayout grid_layout(float scroll_width);

// A card is tall enough for its texts (a row of its name, one of its category, two of its
// description, each row as tall as the font makes it) and its bottom row, and never shorter
// than 116 points.
float card_height(float name_row, float category_row, float description_row);

} // namespace morvane::ui
