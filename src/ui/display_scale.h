#pragma once

// How the window's coordinates, its pixels and the interface's points relate. The interface is
// laid out in points; macOS gives window coordinates in points and more pixels on a Retina
// screen, while Linux gives window coordinates in pixels and a content scale to apply.
namespace morvane::ui {

struct DisplayScale {
    float window_units_per_point = 1.0f; // 1 where window coordinates are points
    float pixels_per_point = 1.0f;       // what the fonts are rasterised for
    bool operator==(const DisplayScale&) const = default;
};

// From the monitor's content scale and the window's width in window coordinates and in
// framebuffer pixels. Values that make no sense (a minimised window, a zero scale) count as 1.
DisplayScale display_scale(float content_scale, int window_width, int framebuffer_width);

// After the window shell has filled in the frame's display size and mouse position (in window
// coordinates): turns them into points, and the framebuffer scale into pixels per point.
void apply_display_scale(const DisplayScale& scale);

} // namespace morvane::ui
