#include "ui/display_scale.h"

#include <algorithm>
#include <cmath>
#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

// Screens between a quarter and four times the usual density; anything else is a wrong report.
float sane(float scale) {
    return std::isfinite(scale) && scale >= 0.25f ? std::min(scale, 4.0f) : 1.0f;
}

} // namespace

DisplayScale display_scale(float content_scale, int window_width, int framebuffer_width) {
    const float pixels_per_window_unit =
        window_width > 0 && framebuffer_width > 0
            ? sane(static_cast<float>(framebuffer_width) / static_cast<float>(window_width))
            : 1.0f;
    // Where the system already scales windows (pixels per unit above 1), its content scale
    // describes the same pixels: the larger of the two is the density.
    const float pixels_per_point = std::max(sane(content_scale), pixels_per_window_unit);
    return {pixels_per_point / pixels_per_window_unit, pixels_per_point};
}

void apply_display_scale(const DisplayScale& scale) {
    ImGuiIO& io = ImGui::GetIO();
    const float units = scale.window_units_per_point;
    if (units == 1.0f) {
        return;
    }
    io.DisplaySize = ImVec2(io.DisplaySize.x / units, io.DisplaySize.y / units);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * units, io.DisplayFramebufferScale.y * units);
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
        io.MousePos = ImVec2(io.MousePos.x / units, io.MousePos.y / units);
    }
}

} // namespace morvane::ui
