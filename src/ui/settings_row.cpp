/*
 * Draws one row that picks where the apps are installed from and where they go, and ends with a
 * button that shows the log. Each frame it adds up the parts whose width is fixed, shares what
 * remains between the source list and the folder path, then draws from left to right. Both groups
 * hold the user's choice in a local variable and hand it to the app after their last item, so the
 * values on show do not change halfway through a group. A setting fixed by management is drawn as
 * text and ends its group early.
 */
#include "ui/settings_row.h"

#include "app/log.h"
#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "install/folder_chooser.h"
#include "install/tool_runner.h"
#include "install/tools.h"
#include "ui/fonts.h"
#include "ui/model/settings_model.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"

#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

// Passed to both SameLine calls between groups and counted twice in the fixed width, so drawing
// and measuring stay in step.
constexpr float group_gap = 14.0f;

// The chooser's answer, or nothing when the user cancelled or it could not start.
std::optional<fs::path> ask_for_folder(const char* prompt) {
    const Result<std::optional<fs::path>> answer = choose_folder(prompt);
    return answer ? *answer : std::nullopt;
}

// A setting the administrator fixed: its value, cut to its width, and nothing to change it.
void fixed_value(const std::string& text, float width) {
    // The point held back leaves room for the toolkit's rounding: in a width of 99.5, a text of
    // 99.4 would otherwise fit and then take 100.
    const std::string shown =
        fit_on_one_row(font(default_text_size), default_text_size, text, width - 1.0f);
    label(shown, default_text_size, palette::text);
    if (ImGui::IsItemHovered()) {
        tooltip(shown == text ? std::string(managed_tooltip) : text + "\n" + managed_tooltip);
    }
}

void source_group(App& app, float width) {
    label("Source", default_text_size, palette::secondary_text);
    ImGui::SameLine();
    if (source_fixed(app.managed)) {
        fixed_value(source_face(app), width);
        return;
    }
    ImGui::SetNextItemWidth(width);
    // Choices are only noted here: acting on one inside the loop below would risk changing
    // app.sources while it is being walked.
    std::optional<fs::path> asked_folder;
    bool asked_online = false;
    // The face shows what fits beside the arrow, cut with an ellipsis.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The arrow is a square as wide as a frame is high. With a width of 200, a frame height of 20
    // and a padding of 4, the text gets 172.
    const std::string face =
        fit_on_one_row(font(default_text_size), default_text_size, source_face(app),
                       width - ImGui::GetFrameHeight() - 2 * style.FramePadding.x);
    const bool open = ImGui::BeginCombo("##source", face.c_str());
    // Recorded under a constant name, since the face changes with the source.
    record_last_item("Source##liste");
    if (open) {
        if (ImGui::Selectable(online_source_label, app.online)) {
            asked_online = true;
        }
        record_last_item(online_source_label);
        for (const fs::path& folder : app.sources) {
            const std::string text = path_text(folder);
            ImGui::PushID(text.c_str());
            if (ImGui::Selectable(text.c_str(), is_selected_source(app, folder))) {
                asked_folder = folder;
            }
            // PopID leaves the last item alone, so the record below still describes the
            // Selectable.
            ImGui::PopID();
            record_last_item(text);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // The toolkit does not display what follows "##"; it keeps this button's identifier and record
    // apart from the row's other "Choisir…".
    if (button("Choisir…##source", {}, "Choisir…##source")) {
        asked_folder = ask_for_folder("Dossier Morvane Tools (les apps à installer)");
    }
    if (ImGui::IsItemHovered()) {
        tooltip("Un dossier « Morvane Tools » : sur ce Mac, sur le Nexis, sur une clé…");
    }
    // A cancelled dialog leaves this empty and the source stays as it was. A folder wins if both
    // kinds of choice were made in one frame.
    if (asked_folder) {
        change_source_to_folder(app, *asked_folder);
    } else if (asked_online) {
        change_source_to_online(app);
    }
}

// `offers_default` comes from the caller, which reserved the button's width by the same value;
// working it out again here could let the two disagree.
void install_group(App& app, float path_width, bool offers_default) {
    label("Installer dans", default_text_size, palette::secondary_text);
    ImGui::SameLine();
    if (install_folder_fixed(app.managed)) {
        fixed_value(path_text(app.install_dir), path_width);
        return;
    }
    const std::string path = path_text(app.install_dir);
    const std::string shown =
        fit_on_one_row(font(default_text_size), default_text_size, path, path_width - 1.0f);
    label(shown, default_text_size, palette::text);
    if (shown != path && ImGui::IsItemHovered()) {
        tooltip(path);
    }
    ImGui::SameLine();
    std::optional<fs::path> chosen;
    if (button("Choisir…##installer", {}, "Choisir…##installer")) {
        chosen = ask_for_folder("Dossier où installer les apps Morvane");
    }
    if (ImGui::IsItemHovered()) {
        tooltip("Le Launcher reste seul dans /Applications");
    }
    if (offers_default) {
        ImGui::SameLine();
        if (button("Par défaut")) {
            chosen = default_install_dir();
        }
    }
    if (chosen) {
        change_install_folder(app, *chosen);
    }
}

} // namespace

void draw_settings_row(App& app) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const bool offers_default =
        !install_folder_fixed(app.managed) && offers_default_install_folder(app.install_dir);
    // Labels, buttons and gaps keep their width; the list and the path share the rest. A
    // setting the administrator fixed has no buttons.
    const float source_buttons =
        source_fixed(app.managed) ? 0.0f : spacing + button_width("Choisir…");
    const float install_buttons =
        install_folder_fixed(app.managed) ? 0.0f : spacing + button_width("Choisir…");
    // Follows the drawing order below: an item or a gap added to the row has to be added here too,
    // or the list and the path get too much room.
    const float fixed = label_width("Source", default_text_size) + spacing + source_buttons +
                        group_gap + label_width("Installer dans", default_text_size) + spacing +
                        install_buttons +
                        (offers_default ? spacing + button_width("Par défaut") : 0.0f) + group_gap +
                        button_width(show_log_label);
    // The extra point makes up for the one install_group takes off before it fits the path.
    const SettingsRowWidths widths =
        settings_row_widths(ImGui::GetContentRegionAvail().x, fixed,
                            label_width(path_text(app.install_dir), default_text_size) + 1.0f);
    // Lowers the first label to the text line of the framed controls that follow it.
    ImGui::AlignTextToFramePadding();
    source_group(app, widths.combo);
    ImGui::SameLine(0.0f, group_gap);
    install_group(app, widths.install_path, offers_default);
    ImGui::SameLine(0.0f, group_gap);
    if (button(show_log_label)) {
        start_tool(tools::reveal_in_finder(log_file()));
    }
    if (ImGui::IsItemHovered()) {
        tooltip(path_text(log_file()));
    }
}

} // namespace morvane::ui
