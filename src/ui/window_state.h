#pragma once

#include "platform/accessibility.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a window keeps from one frame to the next besides the App. Each window has its own: the
// real one, and every headless one of the tests.
namespace morvane::ui {

// The card's "…" menu open, if any: it closes when its card is no longer drawn (the app left
// the list, or its task started), rather than coming back later.
struct OpenCardMenu {
    unsigned popup = 0;    // the toolkit's identifier of the popup; 0 when none is open
    bool drawn = false;    // its card was drawn this frame
    std::string bundle_id; // whose card it is
};

// The "Ranger" tooltip of the hover under way: worked out once when the pointer comes onto the
// button, kept while it stays there.
struct TidyHover {
    std::string bundle_id;
    int last_frame = -1;
    std::string text;
};

struct WindowState {
    // Measured when the top panel is drawn, used by the panels below it.
    float top_panel_height = 0.0f;
    OpenCardMenu open_menu;
    TidyHover tidy_hover;
    // The app whose "Nouveautés…" window is open, if any.
    std::optional<std::string> whats_new;
    // A menu or list was open when this frame's keys came.
    bool menu_open_before_keys = false;
    // An arrow key found nothing focused, or Escape left the search: the cards' panel takes the
    // keyboard this frame.
    bool focus_cards = false;
    // The card whose main control takes the keyboard's focus when next drawn: the control that
    // had it went (a press turned "Installer" into "Annuler").
    std::optional<std::string> focus_card;
    // A screen reader's press, by the control's label, and how many more frames it waits for
    // its control to be drawn (a card scrolled out of view is brought in first).
    std::optional<std::string> press;
    int press_frames = 0;
    // The settings row was shown this frame.
    bool settings_row_shown = false;
    // Where this frame drew each control and area, in drawing order, by the hash of its label
    // (`std::hash<std::string_view>`), in the window's pixels; and the window's own place on the
    // screen, as the window shell last said it.
    std::vector<std::pair<std::size_t, platform::AccessibleBox>> drawn;
    platform::AccessibleBox screen_box;
    // The control that had the keyboard's focus last frame, by its label, and the toolkit's own
    // focus at that frame's end (0 for none).
    std::optional<std::string> focused;
    unsigned toolkit_focus_before = 0;
    // The widths of "Tout mettre à jour" and "Tout installer" when last shown: a button that goes
    // keeps its place while the pointer is on the top row, so that the others do not slide
    // under it.
    float update_all_width = 0.0f;
    float install_all_width = 0.0f;
};

} // namespace morvane::ui
