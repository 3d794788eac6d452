#include "window/session_end.h"

namespace tavrin {

SessionEndWatch::SessionEndWatch(GLFWwindow* /*window*/, std::function<void()> /*on_end*/) {}

SessionEndWatch::~SessionEndWatch() = default;

}  // namespace tavrin
