// A way of drawing ImGui's frames into a GLFW window. The shell tries one
// renderer per window: a Vulkan window has no GL context, so a fallback to
// OpenGL opens a new window. Window thread only, like GLFW itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct GLFWwindow;
struct ImDrawData;
struct ImVec4;

namespace tavrin {

// What went wrong, in a few words for the failure entry; empty when all went well.
using ErrorText = std::optional<std::string>;

class Renderer {
 public:
  virtual ~Renderer() = default;

  // The short name in the failure entries ("vulkan", "d3d11", "opengl").
  virtual const char* label() const = 0;

  // Window hints for the window this renderer draws into; after glfwInit,
  // before glfwCreateWindow.
  virtual void set_window_hints() = 0;

  // Sets up the graphics device for the window. Makes no ImGui call: the font
  // atlas may be in the making on another thread meanwhile. On failure returns
  // the error text and leaves nothing behind but the window.
  virtual ErrorText open_device(GLFWwindow* window) = 0;

  // Then sets up ImGui's GLFW and renderer backends and uploads the font atlas,
  // which must be built by now, with the ImGui context current. On failure
  // returns the error text; close() still tears down the device.
  virtual ErrorText open_backends() = 0;

  // Replaces the font texture with the atlas as rebuilt since the last upload;
  // between frames, before new_frame. On failure returns the error text, as
  // render does.
  virtual std::optional<std::string> upload_fonts() = 0;

  // Before ImGui::NewFrame.
  virtual void new_frame() = 0;

  // Draws the frame over `clear` and presents it. Returns the error text when
  // the device failed in a way that no new swap chain mends.
  virtual ErrorText render(ImDrawData* draw_data, const ImVec4& clear) = 0;

  // Tears down whatever the two opens set up; safe after a failed one.
  virtual void close() = 0;
};

// The renderer on the system's modern graphics interface, tried first: Vulkan
// on Linux, Direct3D 11 on Windows (the build picks the file). Its label is
// kModernRendererLabel.
std::unique_ptr<Renderer> make_modern_renderer();
extern const char kModernRendererLabel[];

std::unique_ptr<Renderer> make_opengl_renderer();

}  // namespace tavrin
