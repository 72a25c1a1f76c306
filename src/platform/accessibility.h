#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The window as a screen reader reads it: a tree of plain nodes the window builds from what it
// shows, handed to the system's assistive technologies (AT-SPI on Linux, the accessibility
// elements of AppKit on macOS). The toolkit draws pixels only; this is the one place the window
// says what they are.
namespace morvane::platform {

enum class AccessibleRole {
    Frame,       // the window
    Entry,       // a text field
    Panel,       // a group, named: a card
    List,        // the cards, the side panel's rows
    PushButton,  // a button, a row of the side panel
    Label,       // a text
    ProgressBar, // with its value
    StatusBar,   // the bottom line
    Dialog,      // a question
    Menu,        // a card's open menu
    MenuItem,
};

// Where a node is drawn, in the window's pixels from its top left corner; the frame's own is the
// window's place on the screen.
struct AccessibleBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AccessibleBox&) const = default;
};

struct AccessibleNode {
    // Stable across frames, filters and scrolling: what a press names, and what tells a node
    // from the others (the control's recorded label, "Installer##com.quelbrin.chutiers").
    std::string key;
    AccessibleRole role = AccessibleRole::Panel;
    std::string name;
    std::string description;
    std::string text; // a text field's contents
    // A progress bar's value, from 0 to 1; none when the total is not known.
    std::optional<double> value;
    bool pressable = false;
    bool focused = false;
    // None for a node not drawn now (a card scrolled out of view).
    std::optional<AccessibleBox> box;
    std::vector<AccessibleNode> children;
    bool operator==(const AccessibleNode&) const = default;
};

// Hands the window's tree to the system: served from this copy until the next one. Systems and
// sessions without assistive technologies take it and say nothing. The first call starts what
// serves it.
void publish_accessibility_tree(const AccessibleNode& root);

// What a screen reader's press does: the handler gets the node's key. It may be called from a
// thread of the platform's, and must only hand the press over to the window's next frame.
void set_accessibility_press_handler(std::function<void(const std::string& key)> handler);

// Stops serving (at the window's end): the system is told the application is gone.
void stop_accessibility();

} // namespace morvane::platform
