/*
 * Reduces a frame's draw data to one 64-bit hash and compares it with that of the last frame
 * shown. draw_data_hash walks the display geometry, then each draw list in order, feeding a single
 * Hasher, so the order of the values counts as well as the values. ShownFrame::must_render keeps
 * the result between frames and answers whether it changed.
 */
#include "app/window/frame_skip.h"

#include <cstring>
#include <imgui/imgui.h>

namespace morvane {
namespace {

// A 64-bit hash fed eight bytes at a time. Each step is a bijection of the state, so two inputs
// of the same length that differ in a single word never share a hash.
class Hasher {
  public:
    void add(std::uint64_t word) {
        state_ = (state_ ^ word) * 0x9E3779B97F4A7C15u;
        state_ ^= state_ >> 29;
    }
    void add_bytes(const void* data, std::size_t size) {
        // The size goes in first because the tail is padded with zeros: without it, the bytes 01
        // and 01 00 would give the same word. Twenty bytes make four words: the size, two full
        // words and a padded tail.
        add(size);
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (; size >= 8; bytes += 8, size -= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            add(word);
        }
        if (size > 0) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, bytes, size);
            add(tail);
        }
    }
    void add_float(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    void add_vec2(ImVec2 value) {
        add_float(value.x);
        add_float(value.y);
    }
    void add_pointer(const void* pointer) { add(reinterpret_cast<std::uintptr_t>(pointer)); }
    std::uint64_t value() const { return state_; }

  private:
    std::uint64_t state_ = 0x6D6F7276616E65u;
};

} // namespace

std::uint64_t draw_data_hash(const ImDrawData& data) {
    Hasher hash;
    hash.add_vec2(data.DisplayPos);
    hash.add_vec2(data.DisplaySize);
    hash.add_vec2(data.FramebufferScale);
    hash.add(static_cast<std::uint64_t>(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        // Vertices (position, texture coordinates, colour) and indices hold no padding: their
        // bytes are their values.
        static_assert(sizeof(ImDrawVert) == sizeof(ImVec2) * 2 + sizeof(ImU32));
        hash.add_bytes(list.VtxBuffer.Data, list.VtxBuffer.size_in_bytes());
        hash.add_bytes(list.IdxBuffer.Data, list.IdxBuffer.size_in_bytes());
        hash.add(static_cast<std::uint64_t>(list.CmdBuffer.Size));
        for (const ImDrawCmd& command : list.CmdBuffer) {
            hash.add_float(command.ClipRect.x);
            hash.add_float(command.ClipRect.y);
            hash.add_float(command.ClipRect.z);
            hash.add_float(command.ClipRect.w);
            // The address stands for the texture: new pixels behind the same address leave the
            // hash unchanged, hence ShownFrame::forget().
            hash.add_pointer(command.TextureId);
            hash.add(command.VtxOffset);
            hash.add(command.IdxOffset);
            hash.add(command.ElemCount);
            hash.add(reinterpret_cast<std::uintptr_t>(command.UserCallback));
            hash.add_pointer(command.UserCallbackData);
        }
    }
    return hash.value();
}

bool ShownFrame::must_render(const ImDrawData& data) {
    const std::uint64_t hash = draw_data_hash(data);
    last_ = hash;
    // An empty shown_ equals no hash, so the first frame, and the one after forget(), is rendered.
    if (shown_ == hash) {
        return false;
    }
    shown_ = hash;
    return true;
}

} // namespace morvane
