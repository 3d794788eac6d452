/*
 * Draws ImGui's frames into a GLFW window through OpenGL. The hints must be set before the window
 * is created, and open must succeed before new_frame and render run for each frame. close comes
 * last, while the context still exists, because the shutdown deletes OpenGL objects.
 */
#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "main/renderer.h"

namespace tavrin {
namespace {

// OpenGL 3.0 with GLSL 1.30: the oldest that ImGui's OpenGL 3 backend serves,
// so that old drivers and software renderers open the window too.
class OpenGlRenderer final : public Renderer {
 public:
  const char* label() const override { return "opengl"; }

  void set_window_hints() override {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  }

  std::optional<std::string> open(GLFWwindow* window) override {
    window_ = window;
    glfwMakeContextCurrent(window);
    // glfwMakeContextCurrent returns no result, so reading the context back shows whether it
    // worked.
    if (glfwGetCurrentContext() != window) return "the window has no OpenGL context";
    // Acts on the current context, so it follows the check; 1 makes each swap wait for a screen
    // refresh.
    glfwSwapInterval(1);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) return "ImGui's GLFW backend failed";
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
      // A failed open undoes its own set-up in reverse order, so close must not follow it.
      ImGui_ImplGlfw_Shutdown();
      return "no usable OpenGL 3 functions";
    }
    // Made now rather than at the first frame, so that a failure reaches open's caller.
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      return "the shaders or the font texture could not be made";
    }
    return std::nullopt;
  }

  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  std::optional<std::string> render(ImDrawData* draw_data, const ImVec4& clear) override {
    int width = 0;
    int height = 0;
    // Read every frame, in pixels, which can differ from the window's size on scaled displays.
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    glfwSwapBuffers(window_);
    return std::nullopt;
  }

  void close() override {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }

 private:
  GLFWwindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> make_opengl_renderer() { return std::make_unique<OpenGlRenderer>(); }

}  // namespace tavrin
