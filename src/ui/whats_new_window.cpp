/*
 * Draws the release notes of the app whose identifier is held in the window state, which doubles
 * as the open flag: resetting it closes the window. Each call looks the app up afresh, sizes and
 * draws the window, and notes which button was pressed. The press is acted on only after the
 * window has been ended.
 */
#include "ui/whats_new_window.h"

#include "app/window/install_actions.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <algorithm>
#include <imgui/imgui.h>

namespace morvane::ui {

void show_whats_new_window(App& app, WindowState& window) {
    // The caller must have set the identifier: the search dereferences it.
    const auto entry = std::find_if(app.apps.begin(), app.apps.end(), [&](const AppEntry& e) {
        return e.bundle_id == *window.whats_new;
    });
    // The app left the list, or its new list says nothing of what is new.
    if (entry == app.apps.end() || entry->whats_new.empty()) {
        window.whats_new.reset();
        return;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float width = std::min(480.0f, display.x - 40.0f);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    ImGui::Begin("Nouveautés", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::IsWindowAppearing()) {
        // Only when the window appears, or focus would be pulled back here on every frame.
        ImGui::SetWindowFocus();
    }
    label(entry->name + " " + entry->version, default_text_size, palette::text);
    ImGui::Dummy(ImVec2(0, 4));
    // The text scrolls within at most half the window's height.
    const float inner = ImGui::GetContentRegionAvail().x;
    // Measured as if the scrollbar were already there, since it narrows the wrapping and can make
    // the text taller.
    const float text_height = ImGui::CalcTextSize(entry->whats_new.c_str(), nullptr, false,
                                                  inner - ImGui::GetStyle().ScrollbarSize)
                                  .y;
    // On a display 600 high, text of 500 needs 508 and gets 300. The 80 keeps the upper bound
    // above the lower one of 40 on very short displays.
    const float height = std::clamp(text_height + 8.0f, 40.0f, std::max(80.0f, display.y / 2));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(palette::panel));
    if (ImGui::BeginChild("##texte", ImVec2(0, height), false)) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(palette::text));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(entry->whats_new.c_str(),
                               entry->whats_new.c_str() + entry->whats_new.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        record_last_item(entry->whats_new);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    // What the version brings can be taken from here.
    bool update = false;
    if (can_update_now(app, *entry)) {
        update = button("Mettre à jour",
                        ButtonLook{.fill = palette::accent, .caption = palette::on_accent},
                        "Mettre à jour##nouveautés");
        ImGui::SameLine();
    }
    const bool close = button("Fermer");
    ImGui::End();
    if (update) {
        // Copied because the entry lives in app.apps, and the request is handed the whole App to
        // work on.
        const AppEntry chosen = *entry;
        window.whats_new.reset();
        request_update(app, chosen);
    } else if (close) {
        window.whats_new.reset();
    }
}

} // namespace morvane::ui
