#pragma once

#include "app/window/app_state.h"
#include "app/window/frame_skip.h"
#include "ui/frame.h"

#include <functional>

// The real window's renderer: Dear ImGui's OpenGL 3 backend, the icons' textures, and frames
// drawn only when they would change the screen.
namespace morvane::ui {

class GlRenderer : public FrameRenderer {
  public:
    // With the window's OpenGL context current; `swap` shows the frame drawn.
    GlRenderer(std::function<void()> swap, std::function<void(int&, int&)> framebuffer_size);
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    void upload_fonts() override;
    void begin_frame() override;
    void show(const ImDrawData& data) override;

    // The screen lost the last frame (the window was exposed or resized): the next is drawn.
    void forget_shown_frame() { shown_.forget(); }

    // The fingerprint of the last frame's draw data, drawn or not.
    std::uint64_t last_drawn() const { return shown_.last_drawn(); }

    // Icon textures for the App; valid while the renderer lives.
    TextureStore texture_store();

  private:
    std::function<void()> swap_;
    std::function<void(int&, int&)> framebuffer_size_;
    // The frame on the screen; a frame that would show it again is not drawn.
    ShownFrame shown_;
};

} // namespace morvane::ui
