#pragma once

#include "app/window/app_state.h"
#include "platform/accessibility.h"
#include "ui/window_state.h"

#include <cstdint>
#include <optional>

// The main window as a screen reader reads it, decided from the same models the window is
// drawn from: what a sighted user sees, and the texts the mouse alone reaches (a failure's
// advice, the agent's answer, what a version brings) in the descriptions.
namespace morvane::ui {

// The window's tree: the frame "Morvane Launcher"; the top row's buttons and the search field;
// the side panel's rows; the list "Apps", one panel per card shown, named after its app, with
// its status, its progress bar while it downloads, its buttons (the main one first) and its
// menu's items while the menu is open; or the centre's message; the questions as dialogs; the
// bottom line as a status bar. Each node's key is the label its control is drawn under, so that
// a press reaches it, and the focus is the control the keyboard has (`window.focused`). `now`
// is Unix time.
platform::AccessibleNode window_tree(const App& app, const WindowState& window, std::int64_t now);

// When the tree is built again: a frame that draws what the last one drew, with no task running
// (a card out of view may be downloading) and no press waiting, leaves it as it was; it is still
// built again every few seconds, for the texts that say a time.
struct TreeWatch {
    std::optional<std::uint64_t> drawn; // the draw data's fingerprint when it was last built
    std::int64_t built_at = 0;          // Unix time
};
inline constexpr std::int64_t tree_refresh_seconds = 5;
bool tree_due(const TreeWatch& watch, std::uint64_t drawn, bool tasks_running, bool press_waiting,
              std::int64_t now);

} // namespace morvane::ui
