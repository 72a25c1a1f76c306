/*
 * Opens the desktop window and ties the lives of GLFW and Dear ImGui's context to one object.
 * open() starts the library and creates the window, then the constructor attaches callbacks, the
 * OpenGL context and the toolkit; the destructor undoes this in reverse. Each turn of the loop
 * waits, follows the scale, begins the frame and swaps once something is drawn. The measured scale
 * is shared state: it sets both the size limits and the frame's coordinates.
 */
#include "ui/native/glfw_window.h"

#include <GLFW/glfw3.h>
#include <cmath>
#include <cstdio>
#include <imgui/backends/imgui_impl_glfw.h>
#include <imgui/imgui.h>
#include <stb/stb_image.h>
#include <vector>

namespace morvane::ui {
namespace {

// The smallest window, in points.
constexpr int minimum_width = 900;
constexpr int minimum_height = 600;

// An icon decoded to RGBA pixels; empty when the bytes are not an image.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The last argument asks stb for four channels whatever the file holds, so a 32 by 32 image always
// gives 32 * 32 * 4 = 4096 bytes. They are copied into the vector so that stb's own buffer can be
// freed here.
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

// GLFW takes plain function pointers, so the callbacks cannot capture the object and find it
// through the window's user pointer. The class is neither copied nor moved, which keeps that
// address right.
GlfwWindow& owner(GLFWwindow* window) {
    return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(window));
}

} // namespace

std::unique_ptr<GlfwWindow> GlfwWindow::open(const char* title, int width, int height) {
    // Set before glfwInit, which GLFW allows, so that a failed start is reported too.
    glfwSetErrorCallback(
        [](int, const char* description) { std::fprintf(stderr, "GLFW : %s\n", description); });
    if (!glfwInit()) {
        return nullptr;
    }
    // A 3.2 core context matches the "#version 150" shaders the renderer asks for; macOS grants
    // one only with forward compatibility.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) {
        // No GlfwWindow exists yet whose destructor would end GLFW.
        glfwTerminate();
        return nullptr;
    }
    return std::unique_ptr<GlfwWindow>(new GlfwWindow(window));
}

GlfwWindow::GlfwWindow(GLFWwindow* window) : window_(window) {
    // Comes before the callbacks are set, since owner() reads this pointer.
    glfwSetWindowUserPointer(window_, this);
    scale_ = measure_scale();
    hold_minimum_size();
    // The handler stays empty until on_damage is called, and calling an empty std::function
    // throws.
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* window) {
        if (owner(window).damaged_) {
            owner(window).damaged_();
        }
    });
    glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* window, int, int) {
        if (owner(window).damaged_) {
            owner(window).damaged_();
        }
    });
    // The swap interval applies to the current context, hence the order.
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // no saved window state
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
}

// A GlRenderer must be destroyed before this: its own shutdown still needs both the toolkit's
// context and the OpenGL one.
GlfwWindow::~GlfwWindow() {
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
}

void GlfwWindow::set_title(const std::string& title) {
    glfwSetWindowTitle(window_, title.c_str());
}

void GlfwWindow::set_icon(std::string_view png) {
    Pixels pixels = decode_png(png);
    if (pixels.rgba.empty()) {
        glfwSetWindowIcon(window_, 0, nullptr);
        return;
    }
    // GLFW copies the pixels before it returns, so the local buffer is enough.
    const GLFWimage image{pixels.width, pixels.height, pixels.rgba.data()};
    glfwSetWindowIcon(window_, 1, &image);
}

void GlfwWindow::on_damage(std::function<void()> damaged) {
    damaged_ = std::move(damaged);
}

DisplayScale GlfwWindow::measure_scale() const {
    int width = 0, framebuffer_width = 0, height = 0;
    float content_scale = 1.0f, unused = 1.0f;
    glfwGetWindowSize(window_, &width, &height);
    glfwGetFramebufferSize(window_, &framebuffer_width, &height);
    glfwGetWindowContentScale(window_, &content_scale, &unused);
    return display_scale(content_scale, width, framebuffer_width);
}

// The smallest size in the window's own coordinates.
void GlfwWindow::hold_minimum_size() {
    // At 1.5 window units a point, 900 by 600 points become limits of 1350 by 900.
    glfwSetWindowSizeLimits(
        window_, static_cast<int>(std::lround(minimum_width * scale_.window_units_per_point)),
        static_cast<int>(std::lround(minimum_height * scale_.window_units_per_point)),
        GLFW_DONT_CARE, GLFW_DONT_CARE);
}

const DisplayScale& GlfwWindow::follow_scale() {
    if (const DisplayScale now = measure_scale(); now != scale_) {
        scale_ = now;
        hold_minimum_size();
    }
    return scale_;
}

bool GlfwWindow::should_close() const {
    return glfwWindowShouldClose(window_);
}

void GlfwWindow::wait(std::chrono::milliseconds timeout) {
    // GLFW counts in seconds: 16 ms become 0.016. The callbacks set above can run inside this
    // call.
    glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
}

void GlfwWindow::begin_frame() {
    ImGui_ImplGlfw_NewFrame();
    // Comes after the backend, which writes the window's size to the toolkit's IO on every frame.
    apply_display_scale(scale_);
}

void GlfwWindow::swap() {
    glfwSwapBuffers(window_);
}

void GlfwWindow::framebuffer_size(int& width, int& height) const {
    glfwGetFramebufferSize(window_, &width, &height);
}

platform::AccessibleBox GlfwWindow::screen_box() const {
    platform::AccessibleBox box;
    glfwGetWindowPos(window_, &box.x, &box.y);
    glfwGetWindowSize(window_, &box.width, &box.height);
    return box;
}

void GlfwWindow::wake() {
    glfwPostEmptyEvent();
}

} // namespace morvane::ui
