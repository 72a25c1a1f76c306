/*
 * Tests the decision to skip drawing a frame that would look like the one already shown. Real
 * frames of the app are laid out in a headless window, and their ImGui draw data goes to the
 * object that remembers what was last shown. One test follows that memory through a change of
 * status and an exposed window; the other alters the draw data piece by piece and expects the hash
 * to follow each change and its undoing.
 */
#include "app/window/frame_skip.h"
#include "base/system_folders.h"
#include "support/isolated_test.h"
#include "ui/headless.h"

#include <functional>
#include <imgui/imgui.h>

namespace morvane {
namespace {

class FrameSkipTest : public testing::IsolatedTest {
  protected:
    FrameSkipTest() { app.install_dir = default_install_dir(); }

    // The result refers to data that ImGui owns and reuses, so it holds good only until the next
    // frame begins. Passing the same time at each call keeps timers from changing the picture
    // between two frames.
    const ImDrawData& frame() {
        window.frame(app, {start});
        return *ImGui::GetDrawData();
    }

    App app;
    ui::HeadlessWindow window;
    const Clock::time_point start = Clock::now();
};

TEST_F(FrameSkipTest, OnlyAFrameThatChangesTheScreenIsDrawn) {
    ShownFrame shown;
    frame(); // panels that size themselves settle over the first frames
    frame();
    EXPECT_TRUE(shown.must_render(frame())) << "nothing is on the screen yet";
    EXPECT_FALSE(shown.must_render(frame()));
    EXPECT_FALSE(shown.must_render(frame()));

    app.status = StatusLine{true, "Outil 2.0 installée"};
    EXPECT_TRUE(shown.must_render(frame()));
    EXPECT_FALSE(shown.must_render(frame()));

    shown.forget(); // the window was exposed
    EXPECT_TRUE(shown.must_render(frame()));
    EXPECT_FALSE(shown.must_render(frame()));
}

TEST_F(FrameSkipTest, HashCoversEverythingTheScreenShows) {
    app.status = StatusLine{false, "copie impossible : disque plein"};
    // The changes are written straight into ImGui's own buffers, so no frame may run until the
    // loop is over: it would replace the lists that the references below point into.
    ImDrawData& data = const_cast<ImDrawData&>(frame());
    ASSERT_GT(data.CmdListsCount, 0);
    ImDrawList& list = *data.CmdLists[0];
    ASSERT_GT(list.VtxBuffer.Size, 0);
    ASSERT_GT(list.IdxBuffer.Size, 1);
    ImDrawCmd& command = list.CmdBuffer[0];
    const std::uint64_t unchanged = draw_data_hash(data);

    // Each change is made, hashed and undone.
    const std::pair<const char*, std::function<void(float)>> changes[] = {
        {"a vertex moves", [&](float d) { list.VtxBuffer[0].pos.x += d; }},
        {"a vertex changes colour", [&](float d) { list.VtxBuffer[0].col ^= d != 0 ? 1 : 0; }},
        {"a texture coordinate", [&](float d) { list.VtxBuffer[0].uv.y += d / 64; }},
        {"an index",
         [&](float d) { list.IdxBuffer[1] = static_cast<ImDrawIdx>(list.IdxBuffer[1] + d); }},
        {"another texture",
         [&](float d) {
             command.TextureId = static_cast<char*>(command.TextureId) + static_cast<int>(d);
         }},
        {"a clip rectangle", [&](float d) { command.ClipRect.w -= d; }},
        {"fewer indices drawn",
         [&](float d) { command.ElemCount = command.ElemCount - static_cast<unsigned>(d); }},
        {"a larger window", [&](float d) { data.DisplaySize.x += d; }},
        {"a denser screen", [&](float d) { data.FramebufferScale.y += d; }},
    };
    // The second hash proves two things: the undo restored the exact value, so the next change
    // starts from the same picture, and the hash depends on content alone. The colour change flips
    // one bit, so both calls do the same and the second cancels the first.
    for (const auto& [what, change] : changes) {
        change(1);
        EXPECT_NE(draw_data_hash(data), unchanged) << what;
        change(-1);
        EXPECT_EQ(draw_data_hash(data), unchanged) << what;
    }
}

} // namespace
} // namespace morvane
