// The least a window with OpenGL does, built with the same toolchain, flags and
// GLFW as tavrin.exe: it tells a fault of wine's from one of ours when starts
// under wine fail. It opens a hidden window with an OpenGL 3.0 context, clears
// and swaps a few frames, shows the window for one more, and ends.
//   win32_gl_window [--frames N] [--modern-first] [--worker]
//     --modern-first  first a window without a context that goes again at once,
//                     with GLFW ended and started again, as the program does
//                     when Direct3D 11 fails before it tries OpenGL
//     --worker        a thread that keeps a core busy while the window opens,
//                     as the program's font worker does
//   prints "frames <N>" once the last frame was swapped
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void say_glfw_error(int code, const char* description) {
  std::fprintf(stderr, "glfw error %d: %s\n", code, description != nullptr ? description : "");
}

// A window with no context that goes again at once, and GLFW ended with it.
bool open_and_drop_a_window_without_context() {
  if (glfwInit() == GLFW_FALSE) return false;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(540, 640, "GL window", nullptr, nullptr);
  if (window != nullptr) glfwDestroyWindow(window);
  glfwTerminate();
  return window != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5;
  bool modern_first = false;
  bool worker = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--modern-first") == 0) {
      modern_first = true;
    } else if (std::strcmp(argv[i], "--worker") == 0) {
      worker = true;
    }
  }
  glfwSetErrorCallback(say_glfw_error);

  std::atomic<bool> done{false};
  std::thread busy;
  if (worker) {
    busy = std::thread([&done] {
      volatile unsigned sink = 0;
      while (!done.load()) sink = sink + 1;
    });
  }
  if (modern_first && !open_and_drop_a_window_without_context()) return 2;

  if (glfwInit() == GLFW_FALSE) return 3;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(540, 640, "GL window", nullptr, nullptr);
  if (window == nullptr) return 4;
  glfwMakeContextCurrent(window);
  using Clear = void (*)(unsigned int);
  using ClearColor = void (*)(float, float, float, float);
  const auto clear = reinterpret_cast<Clear>(glfwGetProcAddress("glClear"));
  const auto clear_color = reinterpret_cast<ClearColor>(glfwGetProcAddress("glClearColor"));
  if (clear == nullptr || clear_color == nullptr) return 5;
  glfwSwapInterval(1);
  for (int i = 0; i <= frames; ++i) {
    clear_color(0.1F, 0.1F, 0.1F * static_cast<float>(i % 10), 1.0F);
    clear(0x00004000);  // GL_COLOR_BUFFER_BIT
    glfwSwapBuffers(window);
    glfwPollEvents();
    if (i + 1 == frames) glfwShowWindow(window);
  }
  std::printf("frames %d\n", frames);
  std::fflush(stdout);
  done.store(true);
  if (busy.joinable()) busy.join();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
