// Morvane Launcher: installs and keeps up to date the apps of the Morvane Tools suite.
#include "app/crash_hook.h"
#include "app/log.h"
#include "app/process_end.h"
#include "app/window/build_app.h"
#include "app/window/frame_loop.h"
#include "app/window/frame_skip.h"
#include "app/window/startup.h"
#include "base/embedded_data.h"
#include "platform/platform.h"
#include "ui/display_scale.h"
#include "ui/fonts.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <imgui/backends/imgui_impl_glfw.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/imgui.h>
#include <stb/stb_image.h>
#include <vector>

namespace {

using namespace morvane;

constexpr const char* window_title = "Morvane Launcher";

// An application icon decoded to RGBA pixels; empty when the bytes are not an image.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

Pixels decode_png(std::string_view png) {
    Pixels pixels;
    int channels = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                                static_cast<int>(png.size()), &pixels.width,
                                                &pixels.height, &channels, 4);
    if (!data) {
        return {};
    }
    pixels.rgba.assign(data, data + static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    stbi_image_free(data);
    return pixels;
}

void set_window_icon(GLFWwindow* window, std::string_view png) {
    Pixels pixels = decode_png(png);
    if (pixels.rgba.empty()) {
        glfwSetWindowIcon(window, 0, nullptr);
        return;
    }
    const GLFWimage image{pixels.width, pixels.height, pixels.rgba.data()};
    glfwSetWindowIcon(window, 1, &image);
}

bool input_this_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || io.MouseWheel != 0.0f ||
        io.InputQueueCharacters.Size > 0 || ImGui::IsAnyItemActive()) {
        return true;
    }
    for (int button = 0; button < IM_ARRAYSIZE(io.MouseDown); ++button) {
        if (io.MouseDown[button] || io.MouseReleased[button]) {
            return true;
        }
    }
    for (bool key : io.KeysDown) {
        if (key) {
            return true;
        }
    }
    return io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper;
}

// The frame on the screen; a frame that would show it again is not drawn.
ShownFrame shown_frame;

// OpenGL 3.3 names that the legacy OpenGL header of some systems lacks.
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

// The toolkit's OpenGL backend uploads the font atlas as RGBA pixels, white with the glyphs'
// coverage as alpha: four bytes a pixel where one carries it all (8 MB for the launcher's
// atlas). Once it is uploaded, the texture is given the coverage alone, read as (1, 1, 1,
// coverage), and the toolkit's own copies of the pixels are freed; a rebuild of the fonts makes
// them again and comes back here.
void slim_font_texture() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (!atlas.TexPixelsAlpha8 && !atlas.TexPixelsRGBA32) {
        return; // done for this atlas
    }
    const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID));
    if (atlas.TexPixelsAlpha8 && !atlas.TexPixelsUseColors && texture != 0) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED,
                     GL_UNSIGNED_BYTE, atlas.TexPixelsAlpha8);
        const GLint coverage_as_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, coverage_as_alpha);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    atlas.ClearTexData();
}

// Draws the frame's draw data and shows it.
void render_frame(GLFWwindow* window) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.09f, 0.09f, 0.11f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    slim_font_texture();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

// The window's pixels were lost (exposed) or its size changed: the next frame is drawn.
void watch_window_damage(GLFWwindow* window) {
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { shown_frame.forget(); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { shown_frame.forget(); });
}

// Icons are shown at several sizes: linear filtering keeps them smooth.
IconTexture upload_texture(const unsigned char* rgba, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    shown_frame.forget(); // a new texture may reuse a released one's name
    return {id, width, height};
}

void release_texture(const IconTexture& texture) {
    const GLuint id = static_cast<GLuint>(texture.id);
    glDeleteTextures(1, &id);
    shown_frame.forget();
}

ui::DisplayScale display_scale(GLFWwindow* window) {
    int width = 0, framebuffer_width = 0, height = 0;
    float content_scale = 1.0f, unused = 1.0f;
    glfwGetWindowSize(window, &width, &height);
    glfwGetFramebufferSize(window, &framebuffer_width, &height);
    glfwGetWindowContentScale(window, &content_scale, &unused);
    return ui::display_scale(content_scale, width, framebuffer_width);
}

// The smallest window is 900 × 600 points, in the window's own coordinates.
void hold_minimum_size(GLFWwindow* window, const ui::DisplayScale& scale) {
    glfwSetWindowSizeLimits(window,
                            static_cast<int>(std::lround(900 * scale.window_units_per_point)),
                            static_cast<int>(std::lround(600 * scale.window_units_per_point)),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
}

} // namespace

int main() {
    install_crash_hook();
    log_line("=== Démarrage Morvane Launcher 1.5.0 ===");
    fill_icon_registry({embedded::icon_light_png(), embedded::icon_dark_png()});
    const IconTheme start_theme = detect_dark_appearance() ? IconTheme::Dark : IconTheme::Light;

    glfwSetErrorCallback(
        [](int, const char* description) { std::fprintf(stderr, "GLFW : %s\n", description); });
    if (!glfwInit()) {
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1240, 820, window_title, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    ui::DisplayScale scale = display_scale(window);
    hold_minimum_size(window, scale);
    platform::set_dock_icon_handler(
        [window](std::string_view png) { set_window_icon(window, png); });
    apply_icon_theme(start_theme);
    watch_window_damage(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // no saved window state
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");

    App app = build_app([] { glfwPostEmptyEvent(); }, scale.pixels_per_point);
    app.textures = {upload_texture, release_texture};
    std::chrono::milliseconds next_frame{0};
    int frames_after_input = 0;
    while (!glfwWindowShouldClose(window)) {
        // Sleeps until input, a task's repaint request, or the frame the last one asked for.
        glfwWaitEventsTimeout(std::chrono::duration<double>(next_frame).count());
        // The window may have moved to a screen of another density, and new texts may hold
        // characters the fonts were not built with.
        if (const ui::DisplayScale now = display_scale(window); now != scale) {
            scale = now;
            hold_minimum_size(window, scale);
        }
        if (ui::refresh_fonts(scale.pixels_per_point)) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            shown_frame.forget();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ui::apply_display_scale(scale);
        ImGui::NewFrame();
        next_frame = update_frame(app, {Clock::now(), platform::system_theme()});
        // Input shows its effect on the next frames: keep drawing briefly after it.
        frames_after_input = input_this_frame() ? 3 : std::max(0, frames_after_input - 1);
        if (frames_after_input > 0) {
            next_frame = std::min(next_frame, std::chrono::milliseconds(16));
        }
        ImGui::Render();
        // A frame that would show again what the screen shows is neither drawn nor swapped.
        if (shown_frame.must_render(*ImGui::GetDrawData())) {
            render_frame(window);
        }
    }
    // Tasks may still be running: the process ends without tearing down what they use.
    end_process_now(0);
}
