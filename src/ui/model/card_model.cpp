/*
 * Decides what an app's card shows, as plain data that the window and the screen reader's tree can
 * both use. `card_model` compares the catalogue entry with the installed copy, then lets the task,
 * the offer and the administrator's agent decide the status, border, controls and menu. The order
 * of its tests is their priority, and its early returns keep later controls off a card. The text
 * functions word the captions, questions and failures, and the last two functions compute the
 * grid's sizes. No state is kept between calls.
 */
#include "ui/model/card_model.h"

#include "app/paths.h"
#include "app/transfer_text.h"
#include "base/path_rules.h"
#include "base/system_errors.h"
#include "base/system_folders.h"
#include "catalogue/version.h"
#include "catalogue/whats_new.h"
#include "install/update_deadline.h"
#include "ui/palette.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace morvane::ui {
namespace {

// Takes 0xRRGGBB. Each cast keeps the low eight bits after the shift: 0xF5B342 gives 0xF5, then
// 0xF5B3 cut to 0xB3, then 0x42.
Rgba opaque(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 0xFF};
}

// The amber of updates at alpha 0xB3 (70 %), blended over what lies below it.
constexpr Rgba update_border{0xF5, 0xB3, 0x42, 0xB3};

} // namespace

// The running task is recognised by its text, so `label_downloading` must be the very text the
// download sets. Other steps, and a download that has reported no progress yet, have no bar.
std::optional<DownloadBar> download_bar(const TaskMessage& task) {
    if (!task.is_running() || task.text != label_downloading || !task.progress) {
        return std::nullopt;
    }
    TransferText text = transfer_text(*task.progress);
    return DownloadBar{text.fraction, std::move(text.caption), std::move(text.short_caption)};
}

// These captions are also part of the keys the accessibility tree gives a card's buttons, so they
// must stay the same as the labels drawn. The switch has no default, which lets a compiler warn
// when a new control has no caption.
const char* control_caption(CardControl control) {
    switch (control) {
    case CardControl::Cancel:
        return "Annuler";
    case CardControl::Install:
        return "Installer";
    case CardControl::Menu:
        return "…";
    case CardControl::Open:
        return "Ouvrir";
    case CardControl::Tidy:
        return "Ranger";
    case CardControl::Update:
        return "Mettre à jour";
    case CardControl::GoBack:
        return "Revenir";
    case CardControl::AskInstall:
        return "Demander l'installation";
    case CardControl::AskUpdate:
        return "Demander la mise à jour";
    }
    return "";
}

const char* control_caption(MenuItem item) {
    switch (item) {
    case MenuItem::ShowLog:
        return "Afficher le journal";
    case MenuItem::WhatsNew:
        return "Nouveautés…";
    case MenuItem::Reveal:
        return "Montrer dans le Finder";
    case MenuItem::Reinstall:
        return "Réinstaller";
    case MenuItem::TidyIntoSuite:
        return "Ranger dans Morvane Tools";
    case MenuItem::Uninstall:
        return "Désinstaller…";
    case MenuItem::AskUninstall:
        return "Demander la désinstallation";
    }
    return "";
}

// The rank is the order of this list, not that of `controls`: Menu, Open, Update gives Update, and
// Menu, Open, Tidy gives Open. Menu and Tidy are not ranked, so a card with nothing but Menu falls
// back to its first control. An empty list gives nothing.
std::optional<CardControl> main_control(const std::vector<CardControl>& controls) {
    for (const CardControl wanted :
         {CardControl::Update, CardControl::GoBack, CardControl::Install, CardControl::AskUpdate,
          CardControl::AskInstall, CardControl::Open, CardControl::Cancel}) {
        if (std::find(controls.begin(), controls.end(), wanted) != controls.end()) {
            return wanted;
        }
    }
    return controls.empty() ? std::nullopt : std::optional(controls.front());
}

// Expects at least one name, since the sentence has no other subject. One name takes the singular,
// more take the plural.
std::string open_apps_question(const std::vector<std::string>& names, bool install) {
    if (names.size() == 1) {
        return names.front() + " est ouverte : la quitter pour " +
               (install ? "l'installer ?" : "la mettre à jour ?");
    }
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // No separator before the first name, " et " before the last, a comma otherwise: A, B and
        // C give "A, B et C", and two names give "A et B".
        listed += (i == 0 ? "" : i + 1 == names.size() ? " et " : ", ") + names[i];
    }
    return listed + " sont ouvertes : les quitter pour " +
           (install ? "les installer ?" : "les mettre à jour ?");
}

std::string open_apps_note(std::size_t count, bool install) {
    // "installée" agrees in number with the apps, while "à jour" does not vary.
    const char* done = install ? (count == 1 ? "installée" : "installées") : "à jour";
    return count == 1 ? std::string("Elle rouvrira une fois ") + done +
                            " ; son travail en cours reste à enregistrer."
                      : std::string("Elles rouvriront une fois ") + done +
                            " ; leur travail en cours reste à enregistrer.";
}

// Shortens a failure to the line the card shows, trying in turn a server's sentence, a known cause
// with its advice, and the whole text when no cause is recognised, so that a failure is not left
// without words.
std::string failure_cause_line(const std::string& failure) {
    // The server's texts are sentences for the user already, with what to do: said whole, as
    // the station tool says them.
    if (const std::size_t server = failure.find("Serveur Morvane"); server != std::string::npos) {
        // What comes before the server's sentence is dropped.
        return failure.substr(server);
    }
    const std::string_view cause = french_cause_in(failure);
    if (cause.empty()) {
        return failure;
    }
    std::string line(cause);
    // The cause is not empty here, so the first byte exists. The cast matters because `toupper` is
    // undefined for a negative char, which a byte of an accented letter can be.
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    constexpr std::string_view dash = " — ";
    const std::size_t advice = failure.rfind(dash);
    // The last dash counts as advice if it comes after the cause; the dash itself is kept. If the
    // cause is "disque plein", then "copie : disque plein — libérez de la place" becomes "Disque
    // plein — libérez de la place". A cause not found word for word gives `npos`, which no
    // position exceeds, so the line ends with a full stop.
    if (advice != std::string::npos && advice > failure.find(cause)) {
        line += failure.substr(advice);
    } else {
        line += ".";
    }
    return line;
}

// The advice quotes the captions of the menu button and of its log item, so it has to follow
// `control_caption` when they change.
std::string failure_tooltip(const std::string& failure) {
    return failure +
           "\n\nLe journal en dit plus : « … » sur la carte, puis « Afficher le journal ».";
}

std::string at_close_label(std::size_t count) {
    return count > 1 ? "À leur fermeture" : "À sa fermeture";
}

std::string asked_text(RequestedAction action) {
    switch (action) {
    case RequestedAction::Install:
        return "installation demandée";
    case RequestedAction::Update:
        return "mise à jour demandée";
    case RequestedAction::Uninstall:
        return "désinstallation demandée";
    }
    return "";
}

namespace {

// Whether the source offers the app (a folder's bundle, or the server's): an installed app shown
// while the source folder cannot be read is offered by nothing.
bool offered(const AppEntry& entry) {
    return entry.online || !entry.app_path.empty();
}

} // namespace

// Overdue is tested first, because a deadline already passed has no moment left to announce.
// Otherwise the latest time is given if there is one: "2.4 en attente : à sa fermeture, au plus
// tard …". Without one, the update just waits for the app to close.
std::string pending_update_text(const PendingUpdate& pending, double notice_minutes,
                                std::int64_t now) {
    const std::string waits = pending.version + " en attente : ";
    if (pending.overdue) {
        return waits + "échéance passée, à sa fermeture";
    }
    if (const std::optional<std::int64_t> latest = latest_update_time(pending, notice_minutes)) {
        return waits + "à sa fermeture, au plus tard " + moment_text(*latest, now);
    }
    return waits + "à sa fermeture";
}

namespace {

// The card of an app the administrator's agent installs: the user asks, the agent answers.
void administered_card(CardModel& card, const AppEntry& entry, const AdministeredApp& app) {
    // The user's own waiting request comes first, then a failed answer, a pending update and a
    // postponed one. When none applies, the status `card_model` has already set stays.
    if (app.asked) {
        card.status_text = asked_text(*app.asked);
        card.status_colour = palette::secondary_text;
    } else if (app.answer && app.answer->result == RequestResult::Failed) {
        card.status_text = app.answer->text;
        card.status_colour = palette::error;
    } else if (app.pending && card.update_available) {
        card.status_text = pending_update_text(*app.pending, app.notice_minutes, app.now);
        card.status_colour = palette::accent;
    } else if (app.answer && app.answer->result == RequestResult::Deferred) {
        card.status_text = app.answer->text;
        card.status_colour = palette::accent;
    }
    if (!card.installed) {
        // A request already made leaves the card without controls, so the same installation cannot
        // be asked for twice.
        if (!app.asked) {
            card.controls = {CardControl::AskInstall};
        }
        return;
    }
    card.controls = {CardControl::Menu, CardControl::Open};
    // While a request waits for its answer, neither an update nor a removal can be asked for;
    // opening and revealing the app stay possible.
    if (card.update_available && !app.asked) {
        card.controls.push_back(CardControl::AskUpdate);
    }
    if (!entry.whats_new.empty()) {
        card.menu.push_back(MenuItem::WhatsNew);
    }
    card.menu.push_back(MenuItem::Reveal);
    if (!app.asked) {
        card.menu.push_back(MenuItem::AskUninstall);
    }
}

} // namespace

// Works in two stages: first the status and border, then the controls and menu. The second stage
// returns early for an administered app, a running task and an app not installed, so what follows
// those returns can count on an installed copy with no task running.
CardModel card_model(const AppEntry& entry, const InstalledMap& installed,
                     const std::optional<TaskMessage>& task,
                     const std::filesystem::path& install_dir, bool hovered, bool open,
                     const std::optional<AdministeredApp>& administered, bool updates_at_close) {
    CardModel card;
    const AppStatus status = app_status(entry, installed);
    if (status.installed) {
        card.installed = *status.installed;
    }
    card.update_available = status.update_available;
    card.task = task;
    card.in_place = is_in_place(entry, card.installed, install_dir, RunScope::user());
    // An app reported open but absent from the installed map is not shown as open.
    card.open = open && card.installed.has_value();

    // Why this station is offered this version: its ring, the administrator's pin, a withdrawal,
    // its system ("(pilote)", "(2.3 retirée par l'éditeur)").
    const std::string note = entry.offer_note.empty() ? "" : " (" + entry.offer_note + ")";
    const bool failed = task && task->kind == TaskMessage::Kind::Failed;
    // The first case that holds gives the status, so each one can rely on those above having been
    // ruled out; moving one changes which message wins.
    if (failed) {
        card.status_text = "échec";
        card.status_colour = palette::error;
        card.status_tooltip = failure_tooltip(task->text);
        card.failure_cause = failure_cause_line(task->text);
    } else if (updates_at_close && status.update_available && !(task && task->is_running())) {
        // A task already running outranks this wait, and its card goes on to the cases below.
        card.status_text = "mise à jour à sa fermeture";
        card.status_colour = palette::accent;
    } else if (task && task->kind == TaskMessage::Kind::Deferred) {
        card.status_text = task->text;
        card.status_colour = palette::accent;
    } else if (entry.offer_failure) {
        // A pin the catalogue cannot give, a system too old: said whole, where it is read.
        card.status_text = *entry.offer_failure;
        card.status_colour = palette::error;
    } else if (!card.installed) {
        card.status_text = entry.version + " · non installée" + note;
        card.status_colour = palette::secondary_text;
    } else if (card.update_available) {
        // The arrow goes from the installed version to the one offered, "2.3 → 2.4", and reads the
        // other way round when the offer goes back to an older version.
        card.status_text = card.installed->version + " → " + entry.version + note;
        card.status_colour = palette::accent;
        if (!entry.whats_new.empty()) {
            card.status_tooltip = "Nouveautés de la version " + entry.version + " :\n" +
                                  whats_new_preview(entry.whats_new);
        }
    } else if (is_newer_version(card.installed->version, entry.version)) {
        // The copy is ahead of the source, which is no fault: both versions are named, "2.5
        // (source : 2.4)", in the colour of success.
        card.status_text = card.installed->version + " (source : " + entry.version + ")";
        card.status_colour = palette::success;
    } else if (!offered(entry)) {
        card.status_text = card.installed->version + " · installée";
        card.status_colour = palette::secondary_text;
    } else {
        card.status_text = card.installed->version + " · à jour" + note;
        card.status_colour = palette::success;
    }

    // An update outranks the pointer, so a card with an update keeps its amber border when
    // hovered.
    card.border = card.update_available ? update_border
                  : hovered             ? opaque(palette::hovered_border)
                                        : opaque(palette::card_border);

    // Has to come after the status is set, since `administered_card` replaces it in some cases and
    // leaves it in others. Returning here keeps Install, Update, Tidy and the direct uninstall off
    // a card whose app the agent installs.
    if (administered) {
        administered_card(card, entry, *administered);
        return card;
    }
    if (task && task->is_running()) {
        card.download = download_bar(*task);
        // The test is on the text and not on the bar, so Cancel is there even before the first
        // progress is known. Other running steps show no control, and the return leaves out Open
        // and the menu until the task ends.
        if (task->text == label_downloading) {
            card.controls = {CardControl::Cancel};
        }
        return card;
    }
    // The log is one click away from a failure, whatever the settings row shows.
    if (failed) {
        card.menu.push_back(MenuItem::ShowLog);
    }
    if (!card.installed) {
        if (entry.offer_failure) {
            card.controls = {CardControl::Menu};
            card.menu.push_back(MenuItem::ShowLog);
            return card;
        }
        // After a failure the menu holds the log, so its button is shown; otherwise the menu would
        // be empty and Install stands alone.
        card.controls = failed ? std::vector{CardControl::Menu, CardControl::Install}
                               : std::vector{CardControl::Install};
        return card;
    }
    card.controls = {CardControl::Menu, CardControl::Open};
    // With an update waiting, the row leaves its place to the update; tidying is still in the menu
    // below.
    if (!card.in_place && !card.update_available) {
        card.controls.push_back(CardControl::Tidy);
    }
    if (card.update_available) {
        // Back to an older version (a pin, a withdrawal): the way back, named as such.
        card.controls.push_back(entry.goes_back ? CardControl::GoBack : CardControl::Update);
    }
    if (!entry.whats_new.empty()) {
        card.menu.push_back(MenuItem::WhatsNew);
    }
    card.menu.push_back(MenuItem::Reveal);
    // A reinstall takes the version offered: from the server, never over a newer copy (only a
    // signed reason goes back); from a folder, the copy the user holds, as it is.
    const bool older_offer =
        entry.online && is_newer_version(card.installed->version, entry.version);
    // With 2.5 installed and 2.4 offered online, there is no reinstall; the same 2.4 in a folder
    // can still be put back. An app that no source offers has nothing to reinstall from.
    if (!card.update_available && offered(entry) && !entry.offer_failure && !older_offer) {
        card.menu.push_back(MenuItem::Reinstall);
    }
    if (!card.in_place) {
        card.menu.push_back(MenuItem::TidyIntoSuite);
    }
    card.menu.push_back(MenuItem::Uninstall);
    return card;
}

// Adding one gap to the width lets each column count as a card plus a gap, so 300 is the least
// that pair may take: a sum of 1000 gives 3 columns. A panel too narrow for one still gets one,
// which also keeps the division below from being by zero.
GridLayout grid_layout(float scroll_width) {
    GridLayout grid;
    grid.width = scroll_width - 4.0f;
    grid.columns = std::max(1, static_cast<int>(std::floor((grid.width + card_gap) / 300.0f)));
    // Rounded down to a whole pixel, so that the cards and their gaps do not exceed the width.
    grid.card_width =
        std::floor((grid.width - static_cast<float>(grid.columns - 1) * card_gap) / grid.columns);
    return grid;
}

// The fixed parts add up to 59, beside one name row, one category row and two description rows.
// Rows of 20, 16 and 16 give 20 + 16 + 32 + 59 = 127; rows of 16, 13 and 13 give 114, raised to
// the minimum of 116.
float card_height(float name_row, float category_row, float description_row) {
    return std::max(
        116.0f, std::ceil(name_row + category_row + 2 * description_row + (12 + 3) + 8 + 24 + 12));
}

} // namespace morvane::ui
