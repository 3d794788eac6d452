#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "window/renderer.h"

namespace tavrin {
namespace {

// The three OpenGL 1.1 calls made here besides ImGui's backend, which loads its
// own. Taken from the context rather than linked: a program that imports
// opengl32.dll does not start at all where it is missing, and then the other
// renderer could not be tried either.
using GlBitfield = unsigned int;
constexpr GlBitfield kGlColorBufferBit = 0x00004000;
struct GlCalls {
  void (*viewport)(int x, int y, int width, int height) = nullptr;
  void (*clear_color)(float red, float green, float blue, float alpha) = nullptr;
  void (*clear)(GlBitfield mask) = nullptr;

  // With the context current.
  bool load() {
    viewport = reinterpret_cast<decltype(viewport)>(glfwGetProcAddress("glViewport"));
    clear_color = reinterpret_cast<decltype(clear_color)>(glfwGetProcAddress("glClearColor"));
    clear = reinterpret_cast<decltype(clear)>(glfwGetProcAddress("glClear"));
    return viewport != nullptr && clear_color != nullptr && clear != nullptr;
  }
};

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

  ErrorText open_device(GLFWwindow* window) override {
    window_ = window;
    glfwMakeContextCurrent(window);
    if (glfwGetCurrentContext() != window) return "the window has no OpenGL context";
    if (!gl_.load()) return "the OpenGL context lacks glViewport, glClearColor or glClear";
    glfwSwapInterval(1);
    return std::nullopt;
  }

  ErrorText open_backends() override {
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) return "ImGui's GLFW backend failed";
    glfw_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return "no usable OpenGL 3 functions";
    gl_backend_ = true;
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
      return "the shaders or the font texture could not be made";
    }
    return std::nullopt;
  }

  std::optional<std::string> upload_fonts() override {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (!ImGui_ImplOpenGL3_CreateFontsTexture()) return "the font texture could not be made";
    return std::nullopt;
  }

  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  ErrorText render(ImDrawData* draw_data, const ImVec4& clear) override {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    gl_.viewport(0, 0, width, height);
    gl_.clear_color(clear.x, clear.y, clear.z, clear.w);
    gl_.clear(kGlColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    glfwSwapBuffers(window_);
    return std::nullopt;
  }

  void close() override {
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    gl_backend_ = false;
    glfw_backend_ = false;
  }

 private:
  GLFWwindow* window_ = nullptr;
  GlCalls gl_;
  bool glfw_backend_ = false;
  bool gl_backend_ = false;
};

}  // namespace

std::unique_ptr<Renderer> make_opengl_renderer() { return std::make_unique<OpenGlRenderer>(); }

}  // namespace tavrin
