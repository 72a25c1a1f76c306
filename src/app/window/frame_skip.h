#pragma once

#include <cstdint>
#include <optional>

struct ImDrawData;

namespace morvane {

// A fingerprint of what a frame's draw data puts on the screen: the display's place, size and
// scale, and for every draw list its vertices, its indices and, per command, the texture, the
// clip rectangle and the indices it draws.
std::uint64_t draw_data_hash(const ImDrawData& data);

// The last frame put on the screen. A frame that would show the same pixels again is neither
// rendered nor swapped: an idle window then costs only its frame logic.
class ShownFrame {
  public:
    // Whether the frame must be rendered and swapped; when it must, it becomes the frame shown.
    bool must_render(const ImDrawData& data);

    // The screen may no longer show the last frame (the window was exposed or resized, fonts
    // or textures were replaced): the next frame is rendered whatever it holds.
    void forget() { shown_.reset(); }

    // The fingerprint of the last frame asked about, shown or not.
    std::uint64_t last_drawn() const { return last_; }

  private:
    std::optional<std::uint64_t> shown_;
    std::uint64_t last_ = 0;
};

} // namespace morvane
