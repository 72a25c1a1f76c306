#include "ui/cards.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "install/install_pipeline.h"
#include "install/install_task.h"
#include "install/tidy_task.h"
#include "install/tools.h"
#include "install/uninstall.h"
#include "ui/fonts.h"
#include "ui/model/card_model.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"

#include <cmath>
#include <imgui/imgui.h>
#include <stb/stb_image.h>

namespace morvane::ui {
namespace {

constexpr float corner_radius = 12.0f;
constexpr float row_height = 24.0f;
constexpr float row_spacing = 6.0f;

ImU32 colour_of(Rgba rgba) {
    return IM_COL32(rgba.r, rgba.g, rgba.b, rgba.a);
}

// The app's icon texture, uploaded the first time its cached PNG is known and readable.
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
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(path->c_str(), &width, &height, &channels, 4);
    if (!pixels) {
        return nullptr; // tried again on a later frame
    }
    const IconTexture texture = app.textures.upload(pixels, width, height);
    stbi_image_free(pixels);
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

void spinner(float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, size / 2 - 2, start, start + 4.5f, 24);
    draw->PathStroke(colour(palette::secondary_text), 0, 2.0f);
}

ButtonLook primary() {
    return {palette::accent, palette::on_accent, row_height, corner_radius};
}
ButtonLook secondary() {
    return {palette::card_border, palette::text, row_height, corner_radius};
}

const char* caption_of(CardControl control) {
    switch (control) {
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
    }
    return "";
}

const char* caption_of(MenuItem item) {
    switch (item) {
    case MenuItem::Reveal:
        return "Montrer dans le Finder";
    case MenuItem::Reinstall:
        return "Réinstaller";
    case MenuItem::TidyIntoSuite:
        return "Ranger dans Morvane Tools";
    case MenuItem::Uninstall:
        return "Désinstaller…";
    }
    return "";
}

void act(App& app, const AppEntry& entry, const CardModel& card, MenuItem item) {
    const fs::path installed = card.installed ? card.installed->path : fs::path();
    switch (item) {
    case MenuItem::Reveal:
        start_tool(tools::reveal_in_finder(installed));
        break;
    case MenuItem::Reinstall:
        start_install(app, entry);
        break;
    case MenuItem::TidyIntoSuite:
        start_tidy(app, entry, installed);
        break;
    case MenuItem::Uninstall:
        app.pending_uninstall = entry.bundle_id;
        break;
    }
}

void app_menu(App& app, const AppEntry& entry, const CardModel& card) {
    if (!ImGui::BeginPopup("menu")) {
        return;
    }
    for (MenuItem item : card.menu) {
        const bool destructive = item == MenuItem::Uninstall;
        if (destructive) {
            ImGui::PushStyleColor(ImGuiCol_Text, colour(palette::error));
        }
        const bool chosen = ImGui::MenuItem(caption_of(item));
        if (destructive) {
            ImGui::PopStyleColor();
        }
        record_last_item(std::string(caption_of(item)) + "##" + entry.bundle_id);
        if (chosen) {
            act(app, entry, card, item);
        }
    }
    ImGui::EndPopup();
}

// The controls of the bottom row, from the right edge leftwards; returns where they stop.
float bottom_controls(App& app, const AppEntry& entry, const CardModel& card, ImVec2 row_min,
                      float right) {
    auto place = [&](float width, float height) {
        right -= width;
        ImGui::SetCursorScreenPos(ImVec2(right, row_min.y + (row_height - height) / 2));
        right -= row_spacing;
    };
    if (card.task && card.task->is_running()) {
        const ImVec2 size = text_size(card.task->text, default_text_size);
        place(size.x, size.y);
        label(card.task->text, default_text_size, palette::secondary_text);
        const float spin = text_row_height(default_text_size);
        place(spin, spin);
        spinner(spin);
        return right;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 3));
    for (CardControl control : card.controls) {
        const std::string caption = caption_of(control);
        place(button_width(caption), row_height);
        const bool is_primary = control == CardControl::Install || control == CardControl::Update;
        const bool is_menu = control == CardControl::Menu;
        const ButtonLook look =
            is_menu      ? ButtonLook{.min_height = row_height, .rounding = corner_radius}
            : is_primary ? primary()
                         : secondary();
        const bool clicked = button(caption, look, caption + "##" + entry.bundle_id);
        if (control == CardControl::Tidy && ImGui::IsItemHovered()) {
            const fs::path folder = choose_install_folder(entry.bundle_id, app.install_dir);
            ImGui::SetTooltip("Déplacer dans %s", path_text(folder).c_str());
        }
        if (!clicked) {
            continue;
        }
        switch (control) {
        case CardControl::Install:
        case CardControl::Update:
            start_install(app, entry);
            break;
        case CardControl::Menu:
            ImGui::OpenPopup("menu");
            break;
        case CardControl::Open:
            open_bundle(card.installed->path);
            break;
        case CardControl::Tidy:
            start_tidy(app, entry, card.installed->path);
            break;
        }
    }
    ImGui::PopStyleVar();
    app_menu(app, entry, card);
    return right;
}

void draw_card(App& app, const AppEntry& entry, ImVec2 min, ImVec2 max) {
    const float l = min.x, t = min.y, r = max.x, b = max.y;
    const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max);
    const CardModel card = card_model(entry, app.installed, task_of(app.tasks, entry.bundle_id),
                                      app.install_dir, hovered);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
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
        paint_text(draw, entry.name, 15.5f, palette::text, ImVec2(x, y1), wrap, 1, clip);
    const float y2 = y1 + h1;
    const float h2 = paint_text(draw, entry.category, 11.5f, palette::secondary_text, ImVec2(x, y2),
                                wrap, 1, clip);
    paint_text(draw, entry.description, 12.0f, palette::secondary_text, ImVec2(x, y2 + h2 + 3),
               wrap, 2, clip);

    const ImVec2 row_min(l + 12, b - 36);
    const float controls_left = bottom_controls(app, entry, card, row_min, r - 12);
    const float status_width = std::max(0.0f, controls_left - row_min.x);
    const std::string status = fit_on_one_row(font(11.5f), 11.5f, card.status_text, status_width);
    draw.AddText(font(11.5f), 11.5f,
                 ImVec2(row_min.x, row_min.y + (row_height - text_row_height(11.5f)) / 2),
                 colour(card.status_colour), status.c_str());
}

} // namespace

void draw_app_grid(App& app, const std::vector<AppEntry>& visible) {
    const GridLayout grid = grid_layout(ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(card_gap, 0));
    if (visible.empty()) {
        label("Rien ici.", default_text_size, palette::secondary_text);
        ImGui::Dummy(ImVec2(0, 40));
        ImGui::PopStyleVar();
        return;
    }
    const float height =
        card_height(text_row_height(12), text_row_height(15.5f), text_row_height(11.5f));
    for (std::size_t first = 0; first < visible.size();
         first += static_cast<std::size_t>(grid.columns)) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // Only rows in view are drawn in full; the others just take their place.
        if (ImGui::IsRectVisible(origin, ImVec2(origin.x + grid.width, origin.y + height))) {
            for (int i = 0;
                 i < grid.columns && first + static_cast<std::size_t>(i) < visible.size(); ++i) {
                const AppEntry& entry = visible[first + static_cast<std::size_t>(i)];
                const float left = origin.x + static_cast<float>(i) * (grid.card_width + card_gap);
                ImGui::PushID(static_cast<int>(first) + i);
                draw_card(app, entry, ImVec2(left, origin.y),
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
}

void show_uninstall_window(App& app) {
    const auto found = app.installed.find(*app.pending_uninstall);
    if (found == app.installed.end()) {
        app.pending_uninstall.reset();
        return;
    }
    const fs::path path = found->second.path;
    const std::string name = utf8_lossy(file_stem(path).value_or(""));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::Begin("Désinstaller", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFocus();
    label("Mettre « " + name + " » (" + path_text(path) + ") à la Corbeille ?", default_text_size,
          palette::text);
    label("Ses réglages ne sont pas effacés ; la Corbeille permet de revenir en arrière.",
          default_text_size, palette::secondary_text);
    ImGui::Dummy(ImVec2(0, 8));
    const bool cancel = button("Annuler");
    ImGui::SameLine();
    const bool confirm = button("Mettre à la Corbeille", {.caption = palette::error});
    ImGui::End();
    if (cancel) {
        app.pending_uninstall.reset();
    } else if (confirm) {
        confirm_uninstall(app, path, name);
    }
}

} // namespace morvane::ui
