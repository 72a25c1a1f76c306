#pragma once

#include "app/window/app_state.h"
#include "ui/model/card_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the main window shows, decided from the application state alone.
namespace morvane::ui {

// What this user asked the administrator's agent for and its answer, on a station whose apps
// the administrator installs; nothing on any other. `now` is Unix time.
std::optional<AdministeredApp> administered_app(const App& app, const std::string& bundle_id,
                                                std::int64_t now);

// What the app's card shows and offers now, `hovered` or not: the window draws it, and the
// screen readers read it.
CardModel card_of(const App& app, const AppEntry& entry, bool hovered, std::int64_t now);

// The keys a screen reader presses "Tout mettre à jour (n)" and "Tout installer (n)" by.
inline constexpr const char* update_all_key = "Tout mettre à jour";
inline constexpr const char* install_all_key = "Tout installer";

// Copies of the entries that pass the search text and the filter, in list order.
std::vector<AppEntry> filter_visible_entries(const App& app);

// One row of the side panel.
struct FilterRowModel {
    std::string label;
    ListFilter filter;
    std::size_t count = 0;
    std::uint32_t count_colour = 0;
};

// The four fixed rows, then one row per category that has apps (counts ignore the search).
std::vector<FilterRowModel> side_panel_rows(const App& app);

// The centred message that replaces the list, or nothing when the list is shown.
std::optional<std::string> central_message(const App& app);

// When the list is shown but the search keeps none of it: the message that says so with the
// query (offered with "Effacer la recherche"); nothing otherwise.
std::optional<std::string> empty_search_message(const App& app, std::size_t visible);

// On a first run (no source chosen yet), while no list can be shown for want of a readable
// source the user may change, or while the source folder cannot be read (the installed apps then
// shown), the sentence above the settings row that says what to choose, or what cannot be read
// and where: the row is then shown without holding Option.
std::optional<std::string> settings_invitation(const App& app);

// While the server's list is shown from a catalogue past its expiry (the server may be stuck
// on an old one, and updates missing), the warning that says so; `now` is Unix time.
std::optional<std::string> expired_catalogue_notice(const App& app, std::int64_t now);

// What the bottom line reports: the last outcome, else a failed fetch of the catalogue whose
// last list is shown, else that warning (red), else a catalogue the studio's mirror gave because
// the server did not answer (red), else nothing.
std::optional<StatusLine> shown_status(const App& app, std::int64_t now);

// The window's title: the name, and on systems without a Dock badge the number of updates.
std::string window_title(std::size_t updates);

// The bottom line: its text and whether it is the plain install-folder reminder, a success or
// an error.
struct StatusModel {
    std::string text;
    std::uint32_t colour = 0;
};
StatusModel bottom_status(const std::optional<StatusLine>& status, const fs::path& install_dir);

} // namespace morvane::ui
