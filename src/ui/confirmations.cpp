/*
 * Draws the uninstall, update and deadline questions and acts on their answers. A question is laid
 * out afresh on each call: begin_question opens its window, labels and buttons fill it, ImGui::End
 * closes it, and only then is the answer carried out. The first two questions read what is pending
 * from App, while the deadline question arrives as an argument.
 */
#include "ui/confirmations.h"

#include "app/window/administrator_requests.h"
#include "app/window/install_actions.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/model/card_model.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

// Opens the question's window in the middle of the window; brought to the front when it opens,
// then left alone, so that the rest of the window keeps working.
void begin_question(const char* title) {
    // Placed again each frame, so the question stays centred when the display is resized: at 800
    // by 600 the pivot of one half puts the window's own middle at (400, 300), whatever size its
    // text gives it. The caller owes the matching ImGui::End.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // ImGui knows a window by its title, so a question under another title counts as a new window
    // and takes the focus afresh.
    ImGui::Begin(title, nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::IsWindowAppearing()) {
        ImGui::SetWindowFocus();
    }
}

} // namespace

void show_uninstall_window(App& app) {
    // pending_uninstall must hold a value here. If the app has left the installed list meanwhile,
    // the question is dropped before any window is begun, so no ImGui::End is owed.
    const auto found = app.installed.find(*app.pending_uninstall);
    if (found == app.installed.end()) {
        app.pending_uninstall.reset();
        return;
    }
    // A copy, so that confirm_uninstall can change app.installed without pulling the path from
    // under its own argument.
    const fs::path path = found->second.path;
    const std::string name = utf8_lossy(file_stem(path).value_or(""));
    // Another card's "Désinstaller…" replaces the app it names.
    begin_question("Désinstaller");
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

void show_update_window(App& app) {
    // pending_update must be set. This one flag picks the title, the texts and the confirm
    // caption, which keeps them in agreement.
    const bool install = app.pending_update->install;
    begin_question(install ? "Installer" : "Mettre à jour");
    label(open_apps_question(app.pending_update->open_names, install), default_text_size,
          palette::text);
    label(open_apps_note(app.pending_update->open_names.size(), install), default_text_size,
          palette::secondary_text);
    ImGui::Dummy(ImVec2(0, 8));
    const bool cancel = button("Annuler");
    ImGui::SameLine();
    const bool later = button(at_close_label(app.pending_update->open_names.size()));
    ImGui::SameLine();
    const bool confirm = button(install ? "Quitter et installer" : "Quitter et mettre à jour",
                                {palette::accent, palette::on_accent});
    ImGui::End();
    // Handlers come last because nothing after them reads pending_update again.
    if (cancel) {
        cancel_pending_update(app);
    } else if (later) {
        defer_pending_update(app);
    } else if (confirm) {
        confirm_pending_update(app);
    }
}

void show_deadline_window(App& app, const DeadlineQuestion& question) {
    begin_question("Mise à jour");
    label(question.text, default_text_size, palette::text);
    label("L'administrateur a fixé une échéance à cette mise à jour ; « Plus tard » ne la "
          "repousse pas.",
          default_text_size, palette::secondary_text);
    ImGui::Dummy(ImVec2(0, 8));
    const bool later = button(later_label);
    ImGui::SameLine();
    const bool now = button(close_now_label, {palette::accent, palette::on_accent});
    ImGui::End();
    if (later) {
        // The bundle and the end of its notice go back together, so the answer is tied to the
        // notice that was shown.
        later_for_deadline(app, question.bundle_id, question.notice_ends);
    } else if (now) {
        close_now_for_deadline(app, question.bundle_id, question.notice_ends);
    }
}

} // namespace morvane::ui
