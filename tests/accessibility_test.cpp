#include "app/window/catalogue_actions.h"
#include "base/path_rules.h"
#include "support/eventually.h"
#include "support/window_fixture.h"
#include "ui/model/accessibility_tree.h"
#include "ui/model/card_model.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using platform::AccessibleNode;
using platform::AccessibleRole;

// A node said shortly: "[button] Installer", with "*" when it can be pressed and its value.
std::string said(const AccessibleNode& node) {
    static const char* const roles[] = {"frame", "entry",  "panel",  "list", "button", "label",
                                        "bar",   "status", "dialog", "menu", "item"};
    std::string text = std::string("[") + roles[static_cast<int>(node.role)] + "] " + node.name;
    if (node.pressable) {
        text += " *";
    }
    if (node.value) {
        text += " =" + std::to_string(static_cast<int>(*node.value * 100)) + "%";
    }
    return text;
}

std::vector<std::string> children_said(const AccessibleNode& node) {
    std::vector<std::string> out;
    for (const AccessibleNode& child : node.children) {
        out.push_back(said(child));
    }
    return out;
}

const AccessibleNode* find_key(const AccessibleNode& node, const std::string& key) {
    if (node.key == key) {
        return &node;
    }
    for (const AccessibleNode& child : node.children) {
        if (const AccessibleNode* found = find_key(child, key)) {
            return found;
        }
    }
    return nullptr;
}

class AccessibilityTest : public testing::WindowFixture {
  protected:
    AccessibleNode tree() const { return window.accessibility_tree(app); }
    // The card of the app named `name` ("com.quelbrin.<name>") as read.
    AccessibleNode card(const std::string& name) const {
        const AccessibleNode whole = tree();
        const AccessibleNode* found = find_key(whole, "carte##com.quelbrin." + name);
        return found ? *found : AccessibleNode{};
    }
};

// Each state of a card, as a screen reader reads it: the panel named after its app, its status,
// then its controls, the main one first.
TEST_F(AccessibilityTest, ACardIsReadAsItsAppItsStatusAndItsControlsMainFirst) {
    add_app("absente", "1.0");
    add_app("ancienne", "2.0", "1.0");
    add_app("echouee", "1.0");
    add_app("recue", "3.0");
    refresh_entries(app, now);
    frame();
    app.tasks.with([](TaskMap& tasks) {
        tasks["com.quelbrin.echouee"] =
            TaskMessage::failed("Téléchargement impossible : disque plein");
        tasks["com.quelbrin.recue"] = {TaskMessage::Kind::Running, "Téléchargement…",
                                       TransferProgress{500'000, 2'000'000, 100'000}};
    });
    frame();
    const struct {
        const char* app;
        std::vector<std::string> children;
    } cases[] = {
        {"absente", {"[label] 1.0 · non installée", "[button] Installer *"}},
        {"ancienne",
         {"[label] 1.0 → 2.0", "[button] Mettre à jour *",
          "[button] Autres actions pour ancienne *", "[button] Ouvrir *"}},
        {"echouee",
         {"[label] échec", "[button] Installer *", "[button] Autres actions pour echouee *"}},
        {"recue",
         {"[label] 3.0 · non installée", "[bar] 25 % · 0,5 / 2,0 Mo · 100 ko/s · 1 min =25%",
          "[button] Annuler *"}},
    };
    for (const auto& c : cases) {
        const AccessibleNode read = card(c.app);
        EXPECT_EQ(said(read), std::string("[panel] ") + c.app) << c.app;
        EXPECT_EQ(children_said(read), c.children) << c.app;
    }
    // A failure's cause is the card's description, and its whole text the status's.
    const AccessibleNode failed = card("echouee");
    EXPECT_EQ(failed.description, "Disque plein.");
    EXPECT_NE(failed.children.front().description.find("disque plein"), std::string::npos);
}

// The window around the cards: its top row, the side panel's rows, the list, the bottom line;
// the centre's message in place of the list; a question as a dialog with its buttons.
TEST_F(AccessibilityTest, TheWindowIsReadFromItsTopRowToItsBottomLine) {
    add_app("outil", "2.0", "1.0");
    add_app("autre", "1.0");
    refresh_entries(app, now);
    frame();
    AccessibleNode read = tree();
    EXPECT_EQ(said(read), "[frame] Morvane Launcher");
    std::vector<std::string> top = children_said(read);
    EXPECT_EQ(top, (std::vector<std::string>{
                       "[button] Tout mettre à jour (1) *", "[button] Tout installer (1) *",
                       "[button] Actualiser *", "[entry] Rechercher…", "[list] Filtres",
                       "[list] Apps", "[status] Installation : " + path_text(app.install_dir)}));
    const AccessibleNode* list = find_key(read, "apps");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(children_said(*list), (std::vector<std::string>{"[panel] autre", "[panel] outil"}));

    // The settings row, where it shows.
    app.dev_folder_present = true;
    frame();
    read = tree();
    const AccessibleNode* settings = find_key(read, "reglages");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(children_said(*settings),
              (std::vector<std::string>{"[label] Source : " + path_text(*app.source_dir),
                                        "[button] Choisir la source… *",
                                        "[label] Installer dans : " + path_text(app.install_dir),
                                        "[button] Choisir le dossier d'installation… *",
                                        "[button] Afficher le journal *"}));
    app.dev_folder_present = false;

    // The search keeps one card: the list reads one panel; the field holds what was typed.
    app.search = "out";
    frame();
    read = tree();
    EXPECT_EQ(children_said(*find_key(read, "apps")), std::vector<std::string>{"[panel] outil"});
    EXPECT_EQ(find_key(read, "Rechercher…")->text, "out");
    app.search = "rien de tel";
    frame();
    read = tree();
    EXPECT_EQ(find_key(read, "apps"), nullptr);
    EXPECT_EQ(said(*find_key(read, "Effacer la recherche")), "[button] Effacer la recherche *");
    app.search.clear();

    // The uninstall's question, as the window asks it.
    app.pending_uninstall = "com.quelbrin.outil";
    frame();
    read = tree();
    const AccessibleNode* question = find_key(read, "question##Désinstaller");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(said(*question), "[dialog] Désinstaller");
    const std::vector<std::string> asked = children_said(*question);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[2], "[button] Annuler *");
    EXPECT_EQ(asked[3], "[button] Mettre à la Corbeille *");
}

// A press from a screen reader is a click: on a card's button, on an item of its menu, on a card
// the list shows only once scrolled to; and the keyboard's focus follows the card whose control
// went.
TEST_F(AccessibilityTest, APressActsAsAClickAndTheFocusStaysWithItsCard) {
    const fs::path gate = gate_copies();
    add_app("outil", "1.0");
    refresh_entries(app, now);
    frame();
    window.press("Installer##com.quelbrin.outil");
    frame();
    ASSERT_TRUE(task_of(app.tasks, "com.quelbrin.outil").has_value()) << "the install started";
    EXPECT_TRUE(task_of(app.tasks, "com.quelbrin.outil")->is_running());
    testing::write_text(gate, "");
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return !task_of(app.tasks, "com.quelbrin.outil");
    }));
    frame();
    frame();
    const AccessibleNode opened = card("outil");
    ASSERT_FALSE(opened.children.empty());
    EXPECT_EQ(said(opened.children[1]), "[button] Ouvrir *");
    EXPECT_TRUE(opened.children[1].focused)
        << "the focus went to the card's main control when Installer went";

    // "Tout installer (n)" is pressed by a key without its count.
    add_app("autre", "1.0");
    refresh_entries(app, now);
    frame();
    window.press("Tout installer");
    frame();
    EXPECT_TRUE(task_of(app.tasks, "com.quelbrin.autre").has_value());
    ASSERT_TRUE(testing::eventually([&] {
        frame();
        return !any_task_running(app.tasks);
    }));

    // The menu's items are read while it is open, and pressed as they are clicked.
    window.press("…##com.quelbrin.outil");
    frame();
    frame();
    const AccessibleNode read = tree();
    const AccessibleNode* menu = find_key(read, "menu##com.quelbrin.outil");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(said(menu->children.back()), "[item] Désinstaller… *");
    window.press("Désinstaller…##com.quelbrin.outil");
    frame();
    EXPECT_EQ(app.pending_uninstall, "com.quelbrin.outil");
}

// "Nouveautés…" pressed from the menu opens a dialog read whole, with its buttons; "Fermer"
// pressed closes it.
TEST_F(AccessibilityTest, WhatAVersionBringsIsReadAsADialog) {
    add_app("outil", "2.0", "1.0");
    testing::write_text(
        *app.source_dir / "catalogue.json",
        R"({"apps": [{"bundle": "com.quelbrin.outil", "nouveautes": "Plus rapide."}]})");
    refresh_entries(app, now);
    frame();
    window.press("…##com.quelbrin.outil");
    frame();
    frame();
    window.press("Nouveautés…##com.quelbrin.outil");
    frame();
    frame();
    AccessibleNode read = tree();
    const AccessibleNode* notes = find_key(read, "question##Nouveautés");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(children_said(*notes),
              (std::vector<std::string>{"[label] outil 2.0", "[label] Plus rapide.",
                                        "[button] Mettre à jour *", "[button] Fermer *"}));
    window.press("Fermer");
    frame();
    frame();
    read = tree();
    EXPECT_EQ(find_key(read, "question##Nouveautés"), nullptr);
}

TEST_F(AccessibilityTest, APressReachesACardScrolledOutOfView) {
    for (int i = 0; i < 40; ++i) {
        add_app("outil" + std::to_string(100 + i), "1.0");
    }
    refresh_entries(app, now);
    frame();
    frame();
    ASSERT_FALSE(shown("Installer##com.quelbrin.outil139")) << "the last card is out of view";
    // Where each node is drawn: a card in view holds its button; one out of view is nowhere.
    const AccessibleNode read = tree();
    const AccessibleNode* first = find_key(read, "carte##com.quelbrin.outil100");
    const AccessibleNode* button = find_key(read, "Installer##com.quelbrin.outil100");
    ASSERT_TRUE(first && button && first->box && button->box);
    EXPECT_GT(button->box->width, 0);
    EXPECT_TRUE(first->box->x <= button->box->x && first->box->y <= button->box->y &&
                button->box->x + button->box->width <= first->box->x + first->box->width &&
                button->box->y + button->box->height <= first->box->y + first->box->height);
    EXPECT_FALSE(find_key(read, "carte##com.quelbrin.outil139")->box.has_value());
    window.press("Installer##com.quelbrin.outil139");
    for (int i = 0; i < 4 && !task_of(app.tasks, "com.quelbrin.outil139"); ++i) {
        frame();
    }
    EXPECT_TRUE(task_of(app.tasks, "com.quelbrin.outil139").has_value());
    EXPECT_FALSE(task_of(app.tasks, "com.quelbrin.outil100").has_value());
}

// Escape from the search hands the keyboard back to the list: the first card's main control,
// whose focus the screen reader is told of.
TEST_F(AccessibilityTest, EscapeFromTheSearchGivesTheFocusBackToTheList) {
    add_app("outil", "1.0");
    add_app("autre", "2.0", "1.0");
    refresh_entries(app, now);
    frame();
    window.press_key('F', true);
    frame();
    frame();
    ASSERT_EQ(window.focused(), "Rechercher…");
    window.press_key(ui::HeadlessWindow::escape_key);
    frame();
    frame();
    EXPECT_EQ(window.focused(), "Mettre à jour##com.quelbrin.autre");
    const AccessibleNode read = tree();
    EXPECT_TRUE(find_key(read, "Mettre à jour##com.quelbrin.autre")->focused);
    window.press_key(ui::HeadlessWindow::right_key);
    frame();
    frame();
    const std::optional<std::string> moved = window.focused();
    ASSERT_TRUE(moved.has_value());
    EXPECT_NE(*moved, "Mettre à jour##com.quelbrin.autre") << "the arrows move on from there";
    const AccessibleNode after = tree();
    EXPECT_NE(find_key(after, *moved), nullptr) << *moved;
}

// The keyboard's first arrow lands on the first card and stays there, on a station whose apps
// the administrator installs too.
TEST_F(AccessibilityTest, TheKeyboardEntersTheAdministeredListOnItsFirstCard) {
    add_app("alpha", "1.0");
    add_app("beta", "2.0", "1.0");
    add_app("gamma", "1.0");
    app.managed.updates_by_administrator = true;
    refresh_entries(app, now);
    frame();
    window.press_key(ui::HeadlessWindow::down_key);
    frame();
    EXPECT_EQ(window.focused(), "Demander l'installation##com.quelbrin.alpha");
    frame();
    frame();
    EXPECT_EQ(window.focused(), "Demander l'installation##com.quelbrin.alpha")
        << "and stays there: the arrow does not move it on a frame later";
}

// What the pointer reads on a card's status (here a failure's whole text) the keyboard reads
// too, while a control of that card has the focus.
TEST_F(AccessibilityTest, AFocusedCardShowsWhatItsStatusShowsOnHover) {
    add_app("outil", "1.0");
    refresh_entries(app, now);
    frame();
    const std::string failure = "Téléchargement impossible : disque plein";
    app.tasks.with(
        [&](TaskMap& tasks) { tasks["com.quelbrin.outil"] = TaskMessage::failed(failure); });
    frame();
    EXPECT_FALSE(shown(ui::failure_tooltip(failure)));
    window.press_key(ui::HeadlessWindow::down_key);
    frame();
    frame();
    frame();
    ASSERT_EQ(window.focused(), "Installer##com.quelbrin.outil");
    EXPECT_TRUE(shown(ui::failure_tooltip(failure)));
}

// The tree is built again when the frame drew something else, a task runs, a press waits, or
// its last building is a few seconds old; an idle frame that drew the same builds nothing.
TEST(AccessibilityTreeWatch, ItIsBuiltAgainOnlyWhenSomethingMayHaveChanged) {
    const ui::TreeWatch built{42, 1000};
    const struct {
        std::uint64_t drawn;
        bool tasks, press;
        std::int64_t now;
        bool due;
    } cases[] = {
        {42, false, false, 1001, false}, {43, false, false, 1001, true},
        {42, true, false, 1001, true},   {42, false, true, 1001, true},
        {42, false, false, 1005, true},  {42, false, false, 999, true}, // the clock went back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::tree_due(built, c.drawn, c.tasks, c.press, c.now), c.due)
            << c.drawn << " " << c.tasks << " " << c.press << " " << c.now;
    }
    EXPECT_TRUE(ui::tree_due({}, 42, false, false, 1000)) << "never built";
}

} // namespace
} // namespace morvane
