#pragma once

#include "platform/accessibility.h"
#include "ui/display_scale.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct GLFWwindow;

// The launcher's window on the desktop: GLFW with an OpenGL 3.2 context, Dear ImGui's GLFW
// backend, the window's icon, its smallest size kept in points on every screen, and its damage
// told to whatever draws it.
namespace morvane::ui {

class GlfwWindow {
  public:
    // Opens the window, with its OpenGL context current and the toolkit's context made; nothing
    // when there is no display or the system refuses the window.
    static std::unique_ptr<GlfwWindow> open(const char* title, int width, int height);
    ~GlfwWindow();
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    void set_title(const std::string& title);
    // The window's place and size on the screen, in the screen's coordinates.
    platform::AccessibleBox screen_box() const;

    // The window's icon from PNG bytes; bytes that are no image leave it without one.
    void set_icon(std::string_view png);

    // Called when the window's pixels were lost (exposed) or its size changed.
    void on_damage(std::function<void()> damaged);

    // The scale of the screen the window is on now; the smallest size follows it.
    const DisplayScale& follow_scale();

    bool should_close() const;

    // Sleeps until input, a wake-up or the end of `timeout`.
    void wait(std::chrono::milliseconds timeout);

    // Gives the toolkit this frame's input and size, in points.
    void begin_frame();

    // Shows the frame drawn.
    void swap();
    void framebuffer_size(int& width, int& height) const;

    // Callable from any thread: the window's wait ends at once.
    static void wake();

  private:
    explicit GlfwWindow(GLFWwindow* window);
    DisplayScale measure_scale() const;
    void hold_minimum_size();

    GLFWwindow* window_;
    DisplayScale scale_;
    std::function<void()> damaged_;
};

} // namespace morvane::ui
