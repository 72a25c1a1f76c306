/*
 * Draws the launcher's main window as four fixed ImGui windows: a top bar, a status strip, a
 * column of filters and a central area. The top bar has to be drawn before the column and the
 * centre, because it stores its measured height in WindowState and both place themselves under it.
 * Clicks act while drawing: they change the App's filter or search text, or start work, and the
 * panels build their contents from that same App. Several controls also accept a press posted by a
 * screen reader under their recorded label, and treat it as a click.
 */
#include "ui/panels.h"

#include "app/window/administrator_requests.h"
#include "app/window/catalogue_actions.h"
#include "app/window/install_actions.h"
#include "base/text.h"
#include "catalogue/installed.h"
#include "ui/cards.h"
#include "ui/fonts.h"
#include "ui/keyboard.h"
#include "ui/model/keyboard.h"
#include "ui/model/main_window_model.h"
#include "ui/palette.h"
#include "ui/settings_row.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"

#include <algorithm>
#include <imgui/imgui.h>
#include <imgui/imgui_stdlib.h>

namespace morvane::ui {
namespace {

// The side and central panels subtract this height from theirs, so the strip and the space left
// for it change together.
constexpr float bottom_height = 38.0f;
constexpr float side_width = 220.0f;
constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

// Opens a fixed panel window with its own fill and inner margins.
bool begin_panel(const char* id, ImVec2 position, ImVec2 size, ImVec2 padding,
                 ImGuiWindowFlags extra = 0) {
    ImGui::SetNextWindowPos(position);
    // A height of zero means that the content decides: the width is pinned by equal limits and the
    // height may grow from 20 points. The caller then passes the auto-resize flag, as the top bar
    // does.
    if (size.y > 0) {
        ImGui::SetNextWindowSize(size);
    } else {
        ImGui::SetNextWindowSizeConstraints(ImVec2(size.x, 20.0f), ImVec2(size.x, FLT_MAX));
    }
    // ImGui reads these when the window begins. They are popped right after Begin so that child
    // windows and tooltips opened inside do not inherit them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(palette::panel));
    const bool open = ImGui::Begin(id, nullptr, panel_flags | extra);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // ImGui wants an End for each Begin, even one that returns false, so callers put End outside
    // their test.
    return open;
}

// Moves the cursor so that an item of this height is centred in a row of `row_height` that
// starts at `row_top`.
void centre_vertically(float row_top, float row_height, float item_height) {
    // With a row of 30 that starts at 16 and an item of 20, the cursor goes to 16 + 5 = 21.
    ImGui::SetCursorPosY(row_top + (row_height - item_height) / 2.0f);
}

// An invisible button reserves the row and takes the click, and the look is painted over it
// through the draw list, which does not move the cursor. The origin is read first because the
// button advances the cursor.
void filter_row(App& app, const FilterRowModel& row) {
    const bool selected = row.filter == app.filter;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 padding(10.0f, 6.0f);
    const float label_height = text_row_height(15.0f);
    const ImVec2 size(width, label_height + 2 * padding.y);
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // Every row's button is called "row"; the label on the ID stack keeps their identities apart,
    // so two rows need different labels.
    ImGui::PushID(row.label.c_str());
    bool clicked = ImGui::InvisibleButton("row", size);
    ImGui::PopID();
    record_last_item(row.label);
    // The press is asked for first, so that a mouse click in the same frame does not leave it
    // waiting.
    clicked = take_press(row.label) || clicked;
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Filled before the texts are added, so that it lies under them.
    if (selected) {
        draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y),
                            colour(palette::card), 8.0f);
    }
    ImFont* label_font = font(15.0f);
    draw->AddText(label_font, label_height, ImVec2(origin.x + padding.x, origin.y + padding.y),
                  colour(selected ? palette::text : palette::secondary_text), row.label.c_str());
    // A count of zero shows no number. The number is aligned on the right: in a row 196 wide
    // starting at 12, with a padding of 10, a number 16 wide starts at 12 + 196 - 10 - 16 = 182.
    if (row.count > 0) {
        const std::string count = std::to_string(row.count);
        const ImVec2 count_size = text_size(count, default_text_size);
        draw->AddText(font(default_text_size), text_row_height(default_text_size),
                      ImVec2(origin.x + size.x - padding.x - count_size.x,
                             origin.y + (size.y - count_size.y) / 2.0f),
                      colour(row.count_colour), count.c_str());
    }
    // `selected` was read at the top, so this row shows its highlight from the next frame.
    if (clicked) {
        app.filter = row.filter;
    }
}

// Measures the whole wrapped message to find its top, then places its lines one by one, since
// ImGui would align a wrapped block on the left.
void draw_message(const std::string& message) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 available = ImGui::GetContentRegionAvail();
    ImGui::PushFont(font(16.0f));
    const ImVec2 size = ImGui::CalcTextSize(message.c_str(), nullptr, false, width);
    // Each line is centred on its own, the block in the middle of the panel.
    const ImVec2 start = ImGui::GetCursorPos();
    // A message taller than the panel starts at its top instead of above it.
    float y = start.y + std::max(0.0f, (available.y - size.y) / 2.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(palette::secondary_text));
    for (const std::string_view piece : split_text(message, "\n")) {
        const std::string line(piece);
        const ImVec2 line_size = ImGui::CalcTextSize(line.c_str(), nullptr, false, width);
        ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (width - line_size.x) / 2.0f), y));
        // The wrap position counts from the window's left edge, hence the cursor's own position in
        // it. The extra point keeps a rounding difference from pushing the last word to a new row.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(width, line_size.x + 1.0f));
        ImGui::TextUnformatted(line.c_str());
        ImGui::PopTextWrapPos();
        record_last_item(line);
        // Advances by the measured height alone: ImGui's item spacing would make the block taller
        // than the size it was centred with.
        y += line_size.y;
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

} // namespace

// The title group is laid out from the left and the buttons from the right, and the search field
// takes what remains between them. The keyboard is handled before anything is drawn; its answer is
// used only once the search field is reached.
void draw_top_panel(App& app, WindowState& window) {
    const bool focus_search = handle_keyboard(app, window);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (begin_panel("##haut", ImVec2(0, 0), ImVec2(display.x, 0), ImVec2(16, 16),
                    ImGuiWindowFlags_AlwaysAutoResize)) {
        // Where the administrator installs the apps, each card asks for its own.
        const std::size_t updatable =
            apps_are_administrators(app) ? 0 : count_updatable(app.apps, app.installed);
        const float row_top = ImGui::GetCursorPosY();
        const float title_height = text_row_height(26.0f);
        const float row_height = std::max(title_height, 30.0f);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;

        centre_vertically(row_top, row_height, title_height);
        label("Morvane", 26.0f, palette::text);
        ImGui::SameLine();
        // SameLine returns to the height of the line before, so each item of the row is centred
        // again after it.
        centre_vertically(row_top, row_height, title_height);
        label("Launcher", 26.0f, palette::accent, true);
        ImGui::SameLine(0.0f, spacing + 14.0f);
        centre_vertically(row_top, row_height, text_row_height(default_text_size));
        label(std::to_string(app.apps.size()) + " apps", default_text_size,
              palette::secondary_text);
        // Item rectangles are in screen coordinates; taking the window's position off makes this
        // comparable with `right` below.
        const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
        const std::size_t missing = entries_to_install_all(app).size();
        // An empty caption stands for a button that is not drawn; the widths and the branches
        // below rely on it.
        const std::string update_caption =
            updatable > 0 ? "Tout mettre à jour (" + std::to_string(updatable) + ")" : "";
        const std::string install_caption =
            missing > 0 ? "Tout installer (" + std::to_string(missing) + ")" : "";

        // The right-hand group, laid out from the right edge leftwards.
        float right = ImGui::GetWindowContentRegionMax().x;
        // `right` is the right edge of the space still free. From 984, with a spacing of 8, an
        // item 100 wide starts at 884 and leaves `right` at 876. It must be called in the order of
        // the items from right to left.
        auto place_from_right = [&](float width, float height) {
            right -= width;
            ImGui::SameLine(right);
            centre_vertically(row_top, row_height, height);
            right -= spacing;
        };
        // A button that went (its work started) keeps its place while the pointer is on the row:
        // the next one does not slide under a click about to come.
        const bool pointer_on_row = ImGui::IsWindowHovered();
        // The kept width lives in WindowState because it has to outlast the frame in which the
        // caption goes. Zero means that no place is held.
        const auto width_of = [&](const std::string& caption, float& kept) {
            if (!caption.empty()) {
                kept = button_width(caption);
            } else if (!pointer_on_row) {
                kept = 0.0f;
            }
            return kept;
        };
        const float update_width = width_of(update_caption, window.update_all_width);
        const float install_width = width_of(install_caption, window.install_all_width);
        // The search field gives way when every button shows at the smallest window.
        float buttons = button_width("Actualiser") + spacing;
        for (const float width : {update_width, install_width}) {
            buttons += width > 0.0f ? width + spacing : 0.0f;
        }
        // Worked out before anything moves `right`. With `right` at 884, the left group ending at
        // 300, a spacing of 8 and 400 for the buttons, 154 points remain; the result is held
        // between 120 and 200.
        const float search_width =
            std::clamp(right - left_end - 2 * spacing - 14.0f - buttons, 120.0f, 200.0f);
        if (!update_caption.empty()) {
            place_from_right(update_width, 30.0f);
            // A screen reader names it without its count, which changes.
            if (button(update_caption, {palette::accent, palette::on_accent, 30.0f}) ||
                take_press(update_all_key)) {
                request_update_all(app);
            }
        } else if (update_width > 0.0f) {
            // Moves the edge just as place_from_right would have, without submitting an item.
            right -= update_width + spacing;
        }
        if (!install_caption.empty()) {
            place_from_right(install_width, 30.0f);
            if (button(install_caption, {.min_height = 30.0f}) || take_press(install_all_key)) {
                request_install_all(app);
            }
        } else if (install_width > 0.0f) {
            right -= install_width + spacing;
        }
        place_from_right(button_width("Actualiser"), 30.0f);
        if (button("Actualiser", {.min_height = 30.0f})) {
            refresh_everything(app);
        }
        place_from_right(search_width, ImGui::GetFrameHeight());
        ImGui::SetNextItemWidth(search_width);
        // The focus request goes to the next widget submitted, so nothing may come between it and
        // the field.
        if (focus_search) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputTextWithHint("##recherche", search_label, &app.search);
        record_last_item(search_label);
        // Items of different heights leave the cursor at different places; this brings it to the
        // bottom of the row before anything is added below.
        ImGui::SetCursorPosY(row_top + row_height);
        ImGui::Dummy(ImVec2(0, 0));

        const ImGuiIO& io = ImGui::GetIO();
        const std::optional<std::string> invitation = settings_invitation(app);
        window.settings_row_shown =
            shows_settings_row(app.dev_folder_present || invitation, io.KeyAlt, io.WantTextInput);
        if (window.settings_row_shown) {
            // ImGui adds its spacing after the empty item, so it is taken off beforehand: with a
            // spacing of 4, 2 + 4 advances by the 6 wanted.
            ImGui::Dummy(ImVec2(0, 6.0f - ImGui::GetStyle().ItemSpacing.y));
            if (invitation) {
                ImGui::PushTextWrapPos(0.0f);
                label(*invitation, default_text_size, palette::accent);
                ImGui::PopTextWrapPos();
            }
            draw_settings_row(app);
        }
    }
    // Read before End, while this window is still the current one. An auto-sized window takes its
    // new height when it next begins, so when the settings row appears the panels below move a
    // frame later.
    window.top_panel_height = ImGui::GetWindowHeight();
    ImGui::End();
}

void draw_bottom_panel(const std::optional<StatusLine>& status,
                       const std::filesystem::path& install_dir) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (begin_panel("##bas", ImVec2(0, display.y - bottom_height), ImVec2(display.x, bottom_height),
                    ImVec2(16, 0))) {
        // The right 120 points stay free for the maker's mark in the corner.
        const ImVec2 origin = ImGui::GetWindowPos();
        ImGui::PushClipRect(origin, ImVec2(origin.x + display.x - 120.0f, origin.y + bottom_height),
                            true);
        const StatusModel line = bottom_status(status, install_dir);
        centre_vertically(0.0f, bottom_height, text_row_height(default_text_size));
        // At a display width of 900 and a margin of 16, 900 - 120 - 16 = 764 points remain for the
        // text.
        const float width = std::max(0.0f, display.x - 120.0f - ImGui::GetCursorPosX());
        const std::string shown =
            fit_on_one_row(font(default_text_size), default_text_size, line.text, width);
        label(shown, default_text_size, line.colour);
        record_last_item("ligne d'état");
        ImGui::PopClipRect();
        // The full text is offered only when the row could not hold it. The hover test concerns
        // the label just drawn, so no other item may be submitted before it.
        if (shown != line.text && ImGui::IsItemHovered()) {
            tooltip(line.text);
        }
    }
    ImGui::End();
}

void draw_side_panel(App& app, const WindowState& window) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // In a display 600 high under a top bar of 62, 600 - 62 - 38 = 500 points remain.
    const float height = std::max(0.0f, display.y - window.top_panel_height - bottom_height);
    if (begin_panel("##cote", ImVec2(0, window.top_panel_height), ImVec2(side_width, height),
                    ImVec2(12, 12))) {
        const std::vector<FilterRowModel> rows = side_panel_rows(app);
        ImGui::Dummy(ImVec2(0, 8.0f - ImGui::GetStyle().ItemSpacing.y));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The rule goes above the fifth row by position alone: a change in the order or number
            // of the rows from side_panel_rows has to be matched here.
            if (i == 4) {
                ImGui::Dummy(ImVec2(0, 10.0f - ImGui::GetStyle().ItemSpacing.y));
                ImGui::Separator();
                ImGui::Dummy(ImVec2(0, 6.0f - ImGui::GetStyle().ItemSpacing.y));
            }
            filter_row(app, rows[i]);
        }
        const ImVec2 origin = ImGui::GetWindowPos();
        // The line lies in the panel's margin, which the clip rectangle of the content would cut.
        // Half a point inside the edge, a line one point wide covers 219 to 220.
        ImGui::GetWindowDrawList()->PushClipRectFullScreen();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x + side_width - 0.5f, origin.y),
                                            ImVec2(origin.x + side_width - 0.5f, origin.y + height),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::GetWindowDrawList()->PopClipRect();
    }
    ImGui::End();
}

// Shows one of three things: a message in place of the list, a message with a button that clears a
// fruitless search, or the grid of cards.
void draw_central_panel(App& app, WindowState& window) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float height = std::max(0.0f, display.y - window.top_panel_height - bottom_height);
    if (begin_panel("##centre", ImVec2(side_width, window.top_panel_height),
                    ImVec2(std::max(0.0f, display.x - side_width), height), ImVec2(12, 12))) {
        const std::optional<std::string> message = central_message(app);
        const std::vector<AppEntry> visible =
            message ? std::vector<AppEntry>{} : filter_visible_entries(app);
        // Asked only without a general message, which therefore wins; otherwise the empty list
        // made for it could pass for a search without results.
        const std::optional<std::string> nothing_found =
            message ? std::nullopt : empty_search_message(app, visible.size());
        if (message) {
            draw_message(*message);
        } else if (nothing_found) {
            draw_message(*nothing_found);
            const float width = button_width("Effacer la recherche");
            ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) / 2.0f));
            if (button("Effacer la recherche")) {
                // The entries were already filtered for this frame, so the list comes back on the
                // next.
                app.search.clear();
            }
        } else {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(palette::panel));
            // The cards' controls are reached from the panel as if they were on it.
            if (ImGui::BeginChild("##liste", ImVec2(0, 0), false, ImGuiWindowFlags_NavFlattened)) {
                draw_app_grid(app, window, visible);
            }
            // Like End, EndChild is due whatever BeginChild returned.
            ImGui::EndChild();
            ImGui::PopStyleColor();
        }
    }
    ImGui::End();
    // Done outside the branches, so that a focus request does not survive a frame that showed a
    // message instead of cards.
    window.focus_cards = false; // no card in view to take it
    settle_card_menu(window.open_menu);
}

} // namespace morvane::ui
