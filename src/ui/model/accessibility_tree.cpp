/*
 * Turns the app state and the window state into a tree of nodes for a screen reader. `window_tree`
 * makes the root, appends the sections (top row, settings while shown, filters, centre, questions,
 * notes, status line), then walks the finished tree once to add focus and position. The link to
 * the screen is the key: for a control it has to equal the label the control is drawn under, since
 * focus and boxes are looked up by it. Nothing here changes the app or the window. `tree_due`
 * decides when the tree has to be built again.
 */
#include "ui/model/accessibility_tree.h"

#include "app/window/administrator_requests.h"
#include "app/window/install_actions.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "ui/model/card_model.h"
#include "ui/model/deadline_question.h"
#include "ui/model/keyboard.h"
#include "ui/model/main_window_model.h"
#include "ui/model/settings_model.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace morvane::ui {
namespace {

using platform::AccessibleNode;
using platform::AccessibleRole;

// Sets the four texts and the role; value, text, pressable and children are left to the caller,
// and focus and box to `mark_drawn`, which needs the key to be final by then.
AccessibleNode node(std::string key, AccessibleRole role, std::string name,
                    std::string description = {}) {
    AccessibleNode made;
    made.key = std::move(key);
    made.role = role;
    made.name = std::move(name);
    made.description = std::move(description);
    return made;
}

// The key and the spoken name are separate because a key such as "Ouvrir##" plus a bundle id tells
// one card's button from another's, while the name is just "Ouvrir".
AccessibleNode button_node(const std::string& key, std::string name, std::string description = {}) {
    AccessibleNode made =
        node(key, AccessibleRole::PushButton, std::move(name), std::move(description));
    made.pressable = true;
    return made;
}

// The card's controls in the order the keyboard meets what matters: the main one first, then
// the others as the row shows them from its right edge.
std::vector<CardControl> in_reading_order(const std::vector<CardControl>& controls) {
    // A copy, because the model's own order is that of the row on screen and must stay as it is.
    std::vector<CardControl> ordered = controls;
    if (const std::optional<CardControl> main = main_control(controls)) {
        // Stable, so that the other controls keep their order: Menu, Open, Update becomes Update,
        // Menu, Open. An empty list has no main control and comes back empty.
        std::stable_partition(ordered.begin(), ordered.end(),
                              [&](CardControl control) { return control == *main; });
    }
    return ordered;
}

// What the card says below its name: the failure's cause whole, else its category and
// description.
std::string card_description(const AppEntry& entry, const CardModel& card) {
    // A failure takes the place of the category and description, so the reason is heard before the
    // app's usual presentation.
    if (!card.failure_cause.empty()) {
        return card.failure_cause;
    }
    if (entry.category.empty()) {
        return entry.description;
    }
    // The dash is added when both texts exist; a category alone is said without a trailing dash.
    return entry.description.empty() ? entry.category : entry.category + " — " + entry.description;
}

// Builds one card's panel from its model. Its children come in a fixed order: status, progress or
// task text while a task runs, buttons, then the menu if it is open on this card. Each child's key
// ends in the bundle id, which keeps the keys of two cards apart.
AccessibleNode card_node(const App& app, const WindowState& window, const AppEntry& entry,
                         std::int64_t now) {
    const CardModel card = card_of(app, entry, false, now);
    const std::string& id = entry.bundle_id;
    AccessibleNode panel =
        node("carte##" + id, AccessibleRole::Panel, entry.name, card_description(entry, card));
    // The status, and what the mouse reads on it: the whole failure and where its details are,
    // what the version brings.
    std::string status = card.status_text;
    // Being open is added to the status rather than replacing it: "2.4 · à jour" becomes "2.4 · à
    // jour · ouverte". The test for an empty status avoids a leading separator.
    if (card.open) {
        status = status.empty() ? "ouverte" : status + " · ouverte";
    }
    // The task is tested as well as the cause because its text is read through an optional.
    std::string status_more = !card.failure_cause.empty() && card.task
                                  ? failure_tooltip(card.task->text)
                                  : card.status_tooltip;
    panel.children.push_back(
        node("statut##" + id, AccessibleRole::Label, status, std::move(status_more)));
    if (card.task && card.task->is_running()) {
        // A progress bar needs a fraction for its value. When the size of the download gives none,
        // the task's text and the caption are joined in a plain label instead, so progress is
        // still said.
        if (card.download && card.download->fraction) {
            AccessibleNode bar =
                node("progression##" + id, AccessibleRole::ProgressBar, card.download->caption);
            bar.value = *card.download->fraction;
            panel.children.push_back(std::move(bar));
        } else {
            const std::string text =
                card.download ? card.task->text + " " + card.download->caption : card.task->text;
            panel.children.push_back(node("tache##" + id, AccessibleRole::Label, text));
        }
    }
    for (const CardControl control : in_reading_order(card.controls)) {
        const std::string caption = control_caption(control);
        // The menu button's caption is "…", which says nothing when read aloud, so it gets a
        // spoken name with the app's. Its key still uses the caption, like the other buttons'
        // keys.
        const std::string name =
            control == CardControl::Menu ? "Autres actions pour " + entry.name : caption;
        panel.children.push_back(button_node(caption + "##" + id, name));
    }
    // The popup number is zero while no menu is open. The bundle id must match too, so that the
    // menu's items hang under the card it was opened from, and an empty menu adds no node.
    if (window.open_menu.popup != 0 && window.open_menu.bundle_id == id && !card.menu.empty()) {
        AccessibleNode menu = node("menu##" + id, AccessibleRole::Menu, entry.name);
        for (const MenuItem item : card.menu) {
            AccessibleNode choice = node(std::string(control_caption(item)) + "##" + id,
                                         AccessibleRole::MenuItem, control_caption(item));
            // Set by hand, since `button_node` would give the item the role of a push button.
            choice.pressable = true;
            menu.children.push_back(std::move(choice));
        }
        panel.children.push_back(std::move(menu));
    }
    return panel;
}

// The first line serves twice: as the dialog's description and as its first label. Labels are
// numbered in their keys ("question##Installer##0", then "##1"). Buttons use their caption as key,
// so a caption changed here must change where the button is drawn too.
AccessibleNode dialog(const std::string& title, std::vector<std::string> lines,
                      std::vector<std::string> buttons) {
    AccessibleNode made = node("question##" + title, AccessibleRole::Dialog, title,
                               lines.empty() ? std::string() : lines.front());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        made.children.push_back(
            node("question##" + title + "##" + std::to_string(i), AccessibleRole::Label, lines[i]));
    }
    for (const std::string& caption : buttons) {
        made.children.push_back(button_node(caption, caption));
    }
    return made;
}

// The questions open now, as the window asks them.
std::vector<AccessibleNode> questions(const App& app, std::int64_t now) {
    std::vector<AccessibleNode> open;
    if (app.pending_uninstall) {
        // The app may have left the installed map since the question was asked; there is then no
        // path to name and no dialog is made.
        if (const auto found = app.installed.find(*app.pending_uninstall);
            found != app.installed.end()) {
            const fs::path& path = found->second.path;
            // The name comes from the bundle's path on disk, not from the catalogue; a path with
            // no stem gives an empty name rather than a failure.
            const std::string name = utf8_lossy(file_stem(path).value_or(""));
            open.push_back(dialog(
                "Désinstaller",
                {"Mettre « " + name + " » (" + path_text(path) + ") à la Corbeille ?",
                 "Ses réglages ne sont pas effacés ; la Corbeille permet de revenir en arrière."},
                {"Annuler", "Mettre à la Corbeille"}));
        }
    }
    // The administrator's deadline question is looked at just when no update question is pending,
    // so these two are not in the tree together. The uninstall question is independent of both.
    if (app.pending_update) {
        const App::PendingUpdate& update = *app.pending_update;
        open.push_back(dialog(update.install ? "Installer" : "Mettre à jour",
                              {open_apps_question(update.open_names, update.install),
                               open_apps_note(update.open_names.size(), update.install)},
                              {update.install ? "Quitter et installer" : "Quitter et mettre à jour",
                               at_close_label(update.open_names.size()), "Annuler"}));
    } else if (const std::optional<DeadlineQuestion> question =
                   deadline_question(app.agent_pending, app.open_apps, app.notices_answered, now)) {
        open.push_back(dialog("Mise à jour",
                              {question->text, "L'administrateur a fixé une échéance à cette mise "
                                               "à jour ; « Plus tard » ne la repousse pas."},
                              {close_now_label, later_label}));
    }
    return open;
}

// The "Nouveautés" window, while it is open: the app and its version, what the version brings,
// its buttons as the window draws them.
std::optional<AccessibleNode> whats_new_dialog(const App& app, const WindowState& window) {
    if (!window.whats_new) {
        return std::nullopt;
    }
    // The window state holds a bundle id, not an entry, so the entry is looked up at each build.
    // An app gone from the list, or one without notes, gives no dialog even while the id is still
    // set.
    const auto entry = std::find_if(app.apps.begin(), app.apps.end(), [&](const AppEntry& e) {
        return e.bundle_id == *window.whats_new;
    });
    if (entry == app.apps.end() || entry->whats_new.empty()) {
        return std::nullopt;
    }
    AccessibleNode made = node("question##Nouveautés", AccessibleRole::Dialog, "Nouveautés",
                               entry->name + " " + entry->version);
    made.children.push_back(
        node("nouveautes##titre", AccessibleRole::Label, entry->name + " " + entry->version));
    // The notes are both key and name of their label.
    made.children.push_back(node(entry->whats_new, AccessibleRole::Label, entry->whats_new));
    if (can_update_now(app, *entry)) {
        // The suffix keeps this key apart from the "Mettre à jour##" plus bundle id of the app's
        // own card.
        made.children.push_back(button_node("Mettre à jour##nouveautés", "Mettre à jour"));
    }
    made.children.push_back(button_node("Fermer", "Fermer"));
    return made;
}

// The top row: the buttons of the whole suite, "Actualiser", the search field.
void add_top_row(const App& app, AccessibleNode& frame) {
    // Zero leaves the button out: an app the administrator's agent installs is asked for card by
    // card, not updated from here.
    const std::size_t updatable =
        apps_are_administrators(app) ? 0 : count_updatable(app.apps, app.installed);
    if (updatable > 0) {
        // The count is in the name and not in the key, so going from "(3)" to "(2)" leaves the
        // button the same node.
        frame.children.push_back(button_node(update_all_key, std::string(update_all_key) + " (" +
                                                                 std::to_string(updatable) + ")"));
    }
    if (const std::size_t missing = entries_to_install_all(app).size(); missing > 0) {
        frame.children.push_back(button_node(install_all_key, std::string(install_all_key) + " (" +
                                                                  std::to_string(missing) + ")"));
    }
    frame.children.push_back(button_node("Actualiser", "Actualiser"));
    AccessibleNode search = node(search_label, AccessibleRole::Entry, search_label);
    search.text = app.search;
    frame.children.push_back(std::move(search));
}

// The settings row, while it shows: what it says to choose, the source and the install folder
// with their buttons (none for what the administrator fixed), the log.
AccessibleNode settings_panel(const App& app) {
    AccessibleNode panel = node("reglages", AccessibleRole::Panel, "Réglages");
    if (const std::optional<std::string> invitation = settings_invitation(app)) {
        panel.children.push_back(node("invitation", AccessibleRole::Label, *invitation));
    }
    // What the administrator fixed keeps its label, with the reason as description, but loses its
    // button: there is no choice left to press.
    const bool source_is_fixed = source_fixed(app.managed);
    panel.children.push_back(node("Source##liste", AccessibleRole::Label,
                                  "Source : " + source_face(app),
                                  source_is_fixed ? managed_tooltip : ""));
    if (!source_is_fixed) {
        // Two buttons show the same face "Choisir…"; the suffix separates their keys, and the
        // longer spoken name says which choice each one makes.
        panel.children.push_back(button_node("Choisir…##source", "Choisir la source…"));
    }
    const bool install_is_fixed = install_folder_fixed(app.managed);
    panel.children.push_back(node("installation", AccessibleRole::Label,
                                  "Installer dans : " + path_text(app.install_dir),
                                  install_is_fixed ? managed_tooltip : ""));
    if (!install_is_fixed) {
        panel.children.push_back(
            button_node("Choisir…##installer", "Choisir le dossier d'installation…"));
        if (offers_default_install_folder(app.install_dir)) {
            panel.children.push_back(button_node("Par défaut", "Par défaut"));
        }
    }
    panel.children.push_back(button_node(show_log_label, show_log_label));
    return panel;
}

// The side panel's rows: each filter, with how many apps it keeps; the one chosen said so.
AccessibleNode filter_list(const App& app) {
    AccessibleNode list = node("filtres", AccessibleRole::List, "Filtres");
    for (const FilterRowModel& row : side_panel_rows(app)) {
        std::string name = row.label;
        // A filter that keeps no app is read without a number, not as "(0)".
        if (row.count > 0) {
            name += " (" + std::to_string(row.count) + ")";
        }
        list.children.push_back(
            button_node(row.label, name, row.filter == app.filter ? "choisi" : ""));
    }
    return list;
}

// The centre: the list of the cards shown, or the message in its place.
void add_centre(const App& app, const WindowState& window, std::int64_t now,
                AccessibleNode& frame) {
    // The order decides what is read: a message for the whole centre replaces the list, then a
    // search with no result gives its message and a button to clear it, and the cards come last.
    if (const std::optional<std::string> message = central_message(app)) {
        frame.children.push_back(node("message", AccessibleRole::Label, *message));
        return;
    }
    const std::vector<AppEntry> visible = filter_visible_entries(app);
    if (const std::optional<std::string> nothing = empty_search_message(app, visible.size())) {
        frame.children.push_back(node("message", AccessibleRole::Label, *nothing));
        frame.children.push_back(button_node("Effacer la recherche", "Effacer la recherche"));
        return;
    }
    AccessibleNode list = node("apps", AccessibleRole::List, "Apps");
    for (const AppEntry& entry : visible) {
        list.children.push_back(card_node(app, window, entry, now));
    }
    frame.children.push_back(std::move(list));
}

// The focus and where each node was drawn, as the frame left them.
using DrawnByLabel = std::unordered_map<std::size_t, platform::AccessibleBox>;

// Copies focus and position onto a node and, by recursion, its descendants. The lookup hashes the
// key as a string view, so the window has to record its labels with the same hash. A key with no
// record keeps its default box.
void mark_drawn(AccessibleNode& at, const WindowState& window, const DrawnByLabel& drawn) {
    at.focused = window.focused && at.key == *window.focused;
    if (const auto box = drawn.find(std::hash<std::string_view>{}(at.key)); box != drawn.end()) {
        at.box = box->second;
    }
    for (AccessibleNode& child : at.children) {
        mark_drawn(child, window, drawn);
    }
}

} // namespace

platform::AccessibleNode window_tree(const App& app, const WindowState& window, std::int64_t now) {
    AccessibleNode frame = node("fenetre", AccessibleRole::Frame, "Morvane Launcher");
    add_top_row(app, frame);
    if (window.settings_row_shown) {
        frame.children.push_back(settings_panel(app));
    }
    frame.children.push_back(filter_list(app));
    add_centre(app, window, now, frame);
    // The returned vector lives until the loop ends and nobody reads it afterwards, so its nodes
    // can be moved out.
    for (AccessibleNode& question : questions(app, now)) {
        frame.children.push_back(std::move(question));
    }
    if (std::optional<AccessibleNode> notes = whats_new_dialog(app, window)) {
        frame.children.push_back(std::move(*notes));
    }
    const StatusModel line = bottom_status(shown_status(app, now), app.install_dir);
    frame.children.push_back(node("ligne d'état", AccessibleRole::StatusBar, line.text));
    // The first place drawn under each label (a map built from a range keeps the first of a key).
    const DrawnByLabel drawn(window.drawn.begin(), window.drawn.end());
    // Has to follow the last child added: a node appended later would get neither focus nor box.
    mark_drawn(frame, window, drawn);
    // Set after the walk, so that the window's own box is what the root ends with.
    frame.box = window.screen_box;
    return frame;
}

// The fingerprint is empty before the first build and an empty optional differs from any number,
// so the first call is due. With nothing else going on, a tree built at 100 is due at 105 and not
// at 104. A clock set back makes the age negative, which would hold off the refresh until time
// caught up; the last test builds at once.
bool tree_due(const TreeWatch& watch, std::uint64_t drawn, bool tasks_running, bool press_waiting,
              std::int64_t now) {
    return watch.drawn != drawn || tasks_running || press_waiting ||
           now - watch.built_at >= tree_refresh_seconds || now < watch.built_at;
}

} // namespace morvane::ui
