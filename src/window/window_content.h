// What the window shell draws: the program's content, called once per frame and
// once when the window closes. The shell knows the program only through this.
#pragma once

namespace tavrin {

class WindowContent {
 public:
  virtual ~WindowContent() = default;

  // One frame; called between ImGui::NewFrame and ImGui::Render.
  virtual void update() = 0;
  // Once, when the window closes (or the session ends) and before it is torn
  // down: the last chance to release input and save.
  virtual void on_exit() = 0;
};

}  // namespace tavrin
