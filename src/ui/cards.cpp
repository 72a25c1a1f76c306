// The app cards. Its sections, in order:
//   - icons: cached PNGs decoded and uploaded as textures;
//   - painting: wrapped text, the spinner, the download's bar, the buttons' looks;
//   - the "Ranger" tooltip and the captions of controls and menu items;
//   - the "…" menu, the bottom row (a task's progress, or the buttons) and what a click does;
//   - one card, and the grid of cards.
#include "ui/cards.h"

#include "app/log.h"
#include "app/paths.h"
#include "app/window/administrator_requests.h"
#include "app/window/install_actions.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/icon_cache.h"
#include "install/install_pipeline.h"
#include "install/tools.h"
#include "ui/fonts.h"
#include "ui/model/card_model.h"
#include "ui/model/main_window_model.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"

#include <cmath>
#include <ctime>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>
#include <memory>
#include <stb/stb_image.h>

namespace morvane::ui {
namespace {

constexpr float corner_radius = 12.0f;
constexpr float row_height = 24.0f;
constexpr float row_spacing = 6.0f;

ImU32 colour_of(Rgba rgba) {
    return IM_COL32(rgba.r, rgba.g, rgba.b, rgba.a);
}

// A cached icon is a 128-pixel PNG: anything much larger is not one of ours.
constexpr std::uintmax_t max_icon_file_size = 4 * 1024 * 1024;
constexpr int max_icon_side = 1024;

// Decodes a cached icon to RGBA pixels; nothing when the file cannot be read or decoded.
struct DecodedIcon {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};
};
std::optional<DecodedIcon> decode_icon(const fs::path& path) {
    std::error_code error;
    if (fs::file_size(path, error) > max_icon_file_size || error) {
        return std::nullopt;
    }
    const Result<std::string> bytes = read_regular_file(path);
    if (!bytes || bytes->size() > max_icon_file_size) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes->data());
    const int length = static_cast<int>(bytes->size());
    DecodedIcon icon;
    int channels = 0;
    if (!stbi_info_from_memory(data, length, &icon.width, &icon.height, &channels) ||
        icon.width > max_icon_side || icon.height > max_icon_side) {
        return std::nullopt;
    }
    icon.pixels.reset(stbi_load_from_memory(data, length, &icon.width, &icon.height, &channels, 4));
    if (!icon.pixels) {
        return std::nullopt;
    }
    return icon;
}

// The app's icon texture, uploaded the first time its cached PNG is known. A cached file that
// cannot be decoded is forgotten and removed, so that the next refresh makes it again.
const IconTexture* icon_texture(App& app, const std::string& bundle_id) {
    if (const auto found = app.icon_textures.find(bundle_id); found != app.icon_textures.end()) {
        return &found->second;
    }
    const std::optional<fs::path> path =
        app.icon_paths.with([&](const IconMap& icons) -> std::optional<fs::path> {
            const auto found = icons.find(bundle_id);
            return found == icons.end() ? std::nullopt : std::optional(found->second);
        });
    if (!path || !app.textures.upload) {
        return nullptr;
    }
    const std::optional<DecodedIcon> icon = decode_icon(*path);
    if (!icon) {
        forget_broken_icon(app.icon_paths, bundle_id, *path);
        return nullptr;
    }
    const IconTexture texture = app.textures.upload(icon->pixels.get(), icon->width, icon->height);
    return &app.icon_textures.insert_or_assign(bundle_id, texture).first->second;
}

// Paints a text at (x, y), wrapped and cut to its rows, clipped; returns the height it took.
float paint_text(ImDrawList& draw, const std::string& text, float size, std::uint32_t rgb,
                 ImVec2 at, float wrap_width, int max_rows, const ImVec4& clip) {
    ImFont* f = font(size);
    const float row = text_row_height(size);
    const std::vector<std::string> rows = wrap_text(f, size, text, wrap_width, max_rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        draw.AddText(f, size, ImVec2(at.x, at.y + row * static_cast<float>(i)), colour(rgb),
                     rows[i].c_str(), rows[i].c_str() + rows[i].size(), 0.0f, &clip);
    }
    return row * static_cast<float>(std::max<std::size_t>(rows.size(), 1));
}

// A name or a description cut to its rows is read whole on hover (up to a screenful).
void whole_on_hover(const std::string& record_as, const std::string& text, float size, ImVec2 at,
                    float wrap_width, float height, int max_rows) {
    const ImVec2 end(at.x + wrap_width, at.y + height);
    record_area(record_as, at, end);
    if (!ImGui::IsWindowHovered() || !ImGui::IsMouseHoveringRect(at, end)) {
        return;
    }
    const std::size_t rows = wrap_text(font(size), size, text, wrap_width, max_rows + 1).size();
    if (rows > static_cast<std::size_t>(max_rows)) {
        constexpr std::size_t most = 1200;
        const std::string_view shown = utf8_prefix(text, most);
        tooltip(std::string(shown) + (shown.size() < text.size() ? "…" : ""));
    }
}

void spinner(float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, size / 2 - 2, start, start + 4.5f, 24);
    draw->PathStroke(colour(palette::secondary_text), 0, 2.0f);
}

// The download's progress: a track with the received part in the accent colour and the
// caption across both, dark on the accent and light on the track.
void progress_bar(const DownloadBar& bar, const std::string& caption, float width, float height) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float rounding = height / 2;
    draw.AddRectFilled(min, max, colour(palette::card_border), rounding);
    const float split = min.x + width * bar.fraction.value_or(0.0f);
    if (split > min.x) {
        draw.PushClipRect(min, ImVec2(split, max.y), true);
        draw.AddRectFilled(min, max, colour(palette::accent), rounding);
        draw.PopClipRect();
    }
    const float size = card_status_size;
    const ImVec2 text = text_size(caption, size);
    const ImVec2 at(min.x + std::max(0.0f, (width - text.x) / 2), min.y + (height - text.y) / 2);
    const char* begin = caption.c_str();
    const char* end = begin + caption.size();
    const ImVec4 on_accent(min.x, min.y, split, max.y);
    const ImVec4 on_track(split, min.y, max.x, max.y);
    draw.AddText(font(size), text_row_height(size), at, colour(palette::on_accent), begin, end,
                 0.0f, &on_accent);
    draw.AddText(font(size), text_row_height(size), at, colour(palette::text), begin, end, 0.0f,
                 &on_track);
}

ButtonLook primary() {
    return {palette::accent, palette::on_accent, row_height, corner_radius};
}
ButtonLook secondary() {
    return {palette::card_border, palette::text, row_height, corner_radius};
}

// "Déplacer dans {}": worked out once when the pointer comes onto the button, from what the
// folders' permissions say, and kept while it stays there.
const std::string& tidy_tooltip(TidyHover& hover, const App& app, const AppEntry& entry) {
    const int frame = ImGui::GetFrameCount();
    const bool hovered_before = hover.last_frame == frame - 1 || hover.last_frame == frame;
    if (!hovered_before || hover.bundle_id != entry.bundle_id) {
        hover.bundle_id = entry.bundle_id;
        const fs::path folder =
            install_folder_for(entry.bundle_id, app.install_dir,
                               look_at_install_folders(app.install_dir), RunScope::user());
        hover.text = "Déplacer dans " + path_text(folder);
    }
    hover.last_frame = frame;
    return hover.text;
}

void act(App& app, WindowState& window, const AppEntry& entry, const CardModel& card,
         MenuItem item) {
    const fs::path installed = card.installed ? card.installed->path : fs::path();
    switch (item) {
    case MenuItem::ShowLog:
        start_tool(tools::reveal_in_finder(log_file()));
        break;
    case MenuItem::WhatsNew:
        window.whats_new = entry.bundle_id;
        break;
    case MenuItem::Reveal:
        start_tool(tools::reveal_in_finder(installed));
        break;
    case MenuItem::Reinstall:
        request_install(app, entry);
        break;
    case MenuItem::TidyIntoSuite:
        start_tidy(app, entry, installed);
        break;
    case MenuItem::Uninstall:
        app.pending_uninstall = entry.bundle_id;
        break;
    case MenuItem::AskUninstall:
        ask_administrator(app, entry, RequestedAction::Uninstall, std::time(nullptr));
        break;
    }
}

void app_menu(App& app, WindowState& window, const AppEntry& entry, const CardModel& card) {
    OpenCardMenu& open_menu = window.open_menu;
    if (ImGui::GetID("menu") == open_menu.popup) {
        open_menu.drawn = true;
    }
    if (!ImGui::BeginPopup("menu")) {
        return;
    }
    for (MenuItem item : card.menu) {
        const bool destructive = item == MenuItem::Uninstall || item == MenuItem::AskUninstall;
        if (destructive) {
            ImGui::PushStyleColor(ImGuiCol_Text, colour(palette::error));
        }
        bool chosen = ImGui::MenuItem(control_caption(item));
        if (destructive) {
            ImGui::PopStyleColor();
        }
        const std::string recorded = std::string(control_caption(item)) + "##" + entry.bundle_id;
        record_last_item(recorded);
        chosen = take_press(recorded) || chosen;
        if (chosen) {
            act(app, window, entry, card, item);
        }
    }
    ImGui::EndPopup();
}

// The bottom row's controls, placed from its right edge leftwards.
struct BottomRow {
    ImVec2 min;
    float right;

    // Moves the cursor to the next place from the right for an item of this size.
    void place(float width, float height) {
        right -= width;
        ImGui::SetCursorScreenPos(ImVec2(right, min.y + (row_height - height) / 2));
        right -= row_spacing;
    }
};

// While a task runs: the download's bar, or its label and a spinner.
void draw_task_progress(BottomRow& row, const AppEntry& entry, const CardModel& card) {
    if (card.download && card.download->fraction) {
        const DownloadBar& bar = *card.download;
        const float width = std::clamp((row.right - row.min.x) * 0.75f, 90.0f, 230.0f);
        const float height = 16.0f;
        row.place(width, height);
        // The sizes give way first when the bar is too narrow for the whole caption.
        const bool whole_fits = text_size(bar.caption, card_status_size).x + 8.0f <= width;
        progress_bar(bar, whole_fits ? bar.caption : bar.short_caption, width, height);
        record_last_item(bar.caption + "##" + entry.bundle_id);
        record_last_item("progression##" + entry.bundle_id);
        if (!whole_fits && ImGui::IsItemHovered()) {
            tooltip(bar.caption);
        }
        return;
    }
    // A download of unknown size shows the bytes received beside the spinner.
    const std::string text =
        card.download ? card.task->text + " " + card.download->caption : card.task->text;
    const ImVec2 size = text_size(text, default_text_size);
    row.place(size.x, size.y);
    label(text, default_text_size, palette::secondary_text);
    const float spin = text_row_height(default_text_size);
    row.place(spin, spin);
    spinner(spin);
}

// The card's buttons; returns the one clicked, if any.
std::optional<CardControl> draw_buttons(BottomRow& row, const App& app, WindowState& window,
                                        const AppEntry& entry, const CardModel& card) {
    std::optional<CardControl> clicked;
    const std::optional<CardControl> main = main_control(card.controls);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 3));
    for (CardControl control : card.controls) {
        const std::string caption = control_caption(control);
        row.place(button_width(caption), row_height);
        const bool is_primary = control == CardControl::Install || control == CardControl::Update ||
                                control == CardControl::GoBack ||
                                control == CardControl::AskInstall ||
                                control == CardControl::AskUpdate;
        const bool is_menu = control == CardControl::Menu;
        const ButtonLook look =
            is_menu      ? ButtonLook{.min_height = row_height, .rounding = corner_radius}
            : is_primary ? primary()
                         : secondary();
        if (button(caption, look, caption + "##" + entry.bundle_id)) {
            clicked = control;
        }
        if (control == main && window.focus_cards && ImGui::IsItemVisible()) {
            window.focus_cards = false; // the first card in view takes the keyboard
            take_keyboard_focus();
        } else if (control == main && window.focus_card == entry.bundle_id) {
            window.focus_card.reset();
            take_keyboard_focus();
        }
        if (control == CardControl::Tidy && ImGui::IsItemHovered()) {
            tooltip(tidy_tooltip(window.tidy_hover, app, entry));
        }
    }
    ImGui::PopStyleVar();
    return clicked;
}

void act(App& app, WindowState& window, const AppEntry& entry, const CardModel& card,
         CardControl control) {
    switch (control) {
    case CardControl::Cancel:
        cancel_download(app, entry.bundle_id);
        break;
    case CardControl::Install:
        request_install(app, entry); // a copy running elsewhere is quit only once the user says so
        break;
    case CardControl::Update:
    case CardControl::GoBack:
        request_update(app, entry); // an open app is quit only once the user says so
        break;
    case CardControl::Menu:
        ImGui::OpenPopup("menu");
        window.open_menu = {ImGui::GetID("menu"), true, entry.bundle_id};
        break;
    case CardControl::Open:
        open_bundle(card.installed->path);
        break;
    case CardControl::Tidy:
        start_tidy(app, entry, card.installed->path);
        break;
    case CardControl::AskInstall:
        ask_administrator(app, entry, RequestedAction::Install, std::time(nullptr));
        break;
    case CardControl::AskUpdate:
        ask_administrator(app, entry, RequestedAction::Update, std::time(nullptr));
        break;
    }
}

// The controls of the bottom row, from the right edge leftwards; returns where they stop.
float bottom_controls(App& app, WindowState& window, const AppEntry& entry, const CardModel& card,
                      ImVec2 row_min, float right) {
    BottomRow row{row_min, right};
    if (const std::optional<CardControl> clicked = draw_buttons(row, app, window, entry, card)) {
        act(app, window, entry, card, *clicked);
    }
    if (card.task && card.task->is_running()) {
        draw_task_progress(row, entry, card);
        return row.right;
    }
    app_menu(app, window, entry, card);
    return row.right;
}

void draw_card(App& app, WindowState& window, const AppEntry& entry, ImVec2 min, ImVec2 max) {
    const float l = min.x, t = min.y, r = max.x, b = max.y;
    const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max);
    const CardModel card = card_of(app, entry, hovered, std::time(nullptr));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    record_area("carte##" + entry.bundle_id, min, max);
    draw.AddRectFilled(min, max, colour(palette::card), corner_radius);
    draw.AddRect(min, max, colour_of(card.border), corner_radius, 0, 1.0f);

    if (const IconTexture* texture = icon_texture(app, entry.bundle_id)) {
        draw.AddImage(reinterpret_cast<ImTextureID>(texture->id), ImVec2(l + 12, t + 12),
                      ImVec2(l + 68, t + 68));
    } else {
        draw.AddRectFilled(ImVec2(l + 15, t + 15), ImVec2(l + 65, t + 65),
                           colour(palette::card_border), corner_radius);
    }

    const float x = l + 80;
    const float wrap = std::max(r - 12 - x, 40.0f);
    const ImVec2 clip_min = draw.GetClipRectMin(), clip_max = draw.GetClipRectMax();
    const ImVec4 clip(std::max(x, clip_min.x), std::max(t + 10, clip_min.y),
                      std::min(r - 12, clip_max.x), std::min(b - 40, clip_max.y));
    const float y1 = t + 11;
    const float h1 =
        paint_text(draw, entry.name, card_name_size, palette::text, ImVec2(x, y1), wrap, 1, clip);
    whole_on_hover("nom##" + entry.bundle_id, entry.name, card_name_size, ImVec2(x, y1), wrap, h1,
                   1);
    const float y2 = y1 + h1;
    // An open app says so after its category, where the row has room, rather than on the
    // crowded bottom row.
    const std::string open_mark = card.open ? " · ouverte" : "";
    const float mark_width = text_size(open_mark, card_category_size).x;
    const std::string category = fit_on_one_row(font(card_category_size), card_category_size,
                                                entry.category, std::max(0.0f, wrap - mark_width));
    const float h2 = paint_text(draw, category, card_category_size, palette::secondary_text,
                                ImVec2(x, y2), wrap, 1, clip);
    if (card.open) {
        const ImVec2 at(x + text_size(category, card_category_size).x, y2);
        draw.AddText(font(card_category_size), card_category_size, at, colour(palette::success),
                     open_mark.c_str(), open_mark.c_str() + open_mark.size(), 0.0f, &clip);
        record_area("ouverte##" + entry.bundle_id, at,
                    ImVec2(at.x + mark_width, at.y + text_row_height(card_category_size)));
    }
    const ImVec2 row_min(l + 12, b - 36);
    const float controls_left = bottom_controls(app, window, entry, card, row_min, r - 12);
    const float status_width = std::max(0.0f, controls_left - row_min.x);
    const std::string fitted =
        fit_on_one_row(font(card_status_size), card_status_size, card.status_text, status_width);
    // A status the row would cut (an answer of the agent's, a wait, a version beside long
    // buttons) is read whole where the description is, as a failure's cause, unless a cause is
    // there: the row then keeps nothing of it.
    const bool status_moves_up = fitted != card.status_text && card.failure_cause.empty();
    const std::string status = status_moves_up ? std::string() : fitted;

    // A failure's cause takes the description's lines: the card says why, whole, where it is read.
    const ImVec2 description_at(x, y2 + h2 + 3);
    if (!card.failure_cause.empty() || status_moves_up) {
        const std::string& text = status_moves_up ? card.status_text : card.failure_cause;
        const std::uint32_t text_colour = status_moves_up ? card.status_colour : palette::error;
        const float h3 = paint_text(draw, text, card_description_size, text_colour, description_at,
                                    wrap, 2, clip);
        whole_on_hover("cause##" + entry.bundle_id, text, card_description_size, description_at,
                       wrap, h3, 2);
    } else {
        const float h3 = paint_text(draw, entry.description, card_description_size,
                                    palette::secondary_text, description_at, wrap, 2, clip);
        whole_on_hover("description##" + entry.bundle_id, entry.description, card_description_size,
                       description_at, wrap, h3, 2);
    }

    const ImVec2 status_at(row_min.x,
                           row_min.y + (row_height - text_row_height(card_status_size)) / 2);
    draw.AddText(font(card_status_size), card_status_size, status_at, colour(card.status_colour),
                 status.c_str());
    // A status cut to the row (a failure's text, most often) is read whole on hover.
    const ImVec2 status_end(status_at.x + text_size(status, card_status_size).x,
                            status_at.y + text_row_height(card_status_size));
    record_area("statut##" + entry.bundle_id, status_at, status_end);
    // What the new version brings is read on hover of the version change, and from the
    // keyboard while a control of the card has its focus.
    const bool hovered_status =
        ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(status_at, status_end);
    const bool focused_here = keyboard_focus_shown() && window.focused &&
                              window.focused->ends_with("##" + entry.bundle_id);
    if (hovered_status || focused_here) {
        const bool cut = status != card.status_text;
        if (cut || !card.status_tooltip.empty()) {
            tooltip(!cut                          ? card.status_tooltip
                    : card.status_tooltip.empty() ? card.status_text
                                                  : card.status_text + "\n\n" + card.status_tooltip,
                    hovered_status ? std::nullopt : std::optional(ImVec2(l, b + 4)));
        }
    }
}

} // namespace

void draw_app_grid(App& app, WindowState& window, const std::vector<AppEntry>& visible) {
    const GridLayout grid = grid_layout(ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(card_gap, 0));
    if (visible.empty()) {
        label("Rien ici.", default_text_size, palette::secondary_text);
        ImGui::Dummy(ImVec2(0, 40));
        ImGui::PopStyleVar();
        return;
    }
    const float height =
        card_height(text_row_height(card_name_size), text_row_height(card_category_size),
                    text_row_height(card_description_size));
    for (std::size_t first = 0; first < visible.size();
         first += static_cast<std::size_t>(grid.columns)) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // A row that holds the control a screen reader pressed is drawn, and brought into view.
        bool asked = false;
        for (int i = 0; i < grid.columns && first + static_cast<std::size_t>(i) < visible.size();
             ++i) {
            const std::string& id = visible[first + static_cast<std::size_t>(i)].bundle_id;
            asked = asked || (pending_press() && pending_press()->ends_with("##" + id)) ||
                    window.focus_card == id;
        }
        // Only rows in view, and the ones next to it, are drawn in full; the others just take
        // their place. The keyboard can move onto the next rows, and the view scrolls to them.
        const float reach = height + card_gap;
        if (asked ||
            ImGui::IsRectVisible(ImVec2(origin.x, origin.y - reach),
                                 ImVec2(origin.x + grid.width, origin.y + height + reach))) {
            if (asked &&
                !ImGui::IsRectVisible(origin, ImVec2(origin.x + grid.width, origin.y + height))) {
                ImGui::SetScrollFromPosY(origin.y - ImGui::GetWindowPos().y, 0.5f);
            }
            for (int i = 0;
                 i < grid.columns && first + static_cast<std::size_t>(i) < visible.size(); ++i) {
                const AppEntry& entry = visible[first + static_cast<std::size_t>(i)];
                const float left = origin.x + static_cast<float>(i) * (grid.card_width + card_gap);
                // Controls belong to the app, not to its place: a list that changes under an
                // open menu leaves the menu with its app.
                ImGui::PushID(entry.bundle_id.c_str());
                draw_card(app, window, entry, ImVec2(left, origin.y),
                          ImVec2(left + grid.card_width, origin.y + height));
                ImGui::PopID();
            }
        }
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(grid.width, height));
        ImGui::Dummy(ImVec2(0, card_gap));
    }
    ImGui::Dummy(ImVec2(0, 40));
    ImGui::PopStyleVar();
    // The card that was to take the focus back left the list.
    if (window.focus_card &&
        std::none_of(visible.begin(), visible.end(), [&](const AppEntry& entry) {
            return entry.bundle_id == *window.focus_card;
        })) {
        window.focus_card.reset();
    }
}

void settle_card_menu(OpenCardMenu& open_menu) {
    if (open_menu.popup != 0 && !open_menu.drawn && ImGui::IsPopupOpen(open_menu.popup, 0)) {
        ImGui::ClosePopupToLevel(0, false);
    }
    if (open_menu.popup != 0 && !ImGui::IsPopupOpen(open_menu.popup, 0)) {
        open_menu.popup = 0;
        open_menu.bundle_id.clear();
    }
    open_menu.drawn = false;
}

} // namespace morvane::ui
