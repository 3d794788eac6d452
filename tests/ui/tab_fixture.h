// A fixture for the tab bodies alone: one full-size ImGui window per frame, a
// live Config and a bare EngineShared (no threads), all on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

#include "engine/engine_shared.h"
#include "ui/tab_bodies.h"
#include "ui/ui_driver.h"

namespace tavrin::test {

class TabFixture : public ::testing::Test {
 protected:
  // Draws `body` into a borderless window that fills the display.
  void draw(std::function<void()> body) {
    ui.set_draw([body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    });
  }

  // Presses on the item at `pos`, then releases and draws exactly one frame:
  // the frame in which the widget reports the click, so a test can check what
  // that very frame drew.
  void click_in_one_frame(ImVec2 pos) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(pos.x, pos.y);
    ui.settle();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    ui.settle();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    ui.frame();
  }

  // Opens a drop-down list. A new popup is measured in its first frame and
  // drawn from its second, so two more frames show its entries.
  void open_chooser(ImGuiID id) {
    ui.click_id(id);
    ui.frames(2);
  }
  void open_chooser(std::string_view str_id) {
    ui.click_str_id(str_id);
    ui.frames(2);
  }

  // Drags from the centre of `item` by dx points, one frame per step.
  void drag(const UiItem& item, float dx) {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 from = item.centre();
    io.AddMousePosEvent(from.x, from.y);
    // Past the double-click time: a second press on the spot must not become a
    // double click, which would turn the field into a text field.
    io.DeltaTime = io.MouseDoubleClickTime + 0.05f;
    ui.settle();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    ui.settle();
    for (int step = 1; step <= 10; ++step) {
      io.AddMousePosEvent(from.x + dx * static_cast<float>(step) / 10.0f, from.y);
      ui.settle();
    }
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    ui.settle();
  }

  // Ctrl+click on a numeric field turns it into a text field with its text
  // selected; the typed text replaces it and Enter commits.
  void type_into_field(std::string_view str_id, std::string_view text) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    ui.settle();
    ui.click_str_id(str_id);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    ui.settle();
    ui.type_text(text);
    ui.press_key(ImGuiKey_Enter);
  }

  // Whether the item labelled `upper` is drawn above the one labelled `lower`.
  bool entry_above(std::string_view upper, std::string_view lower) {
    const UiItem* a = ui.find(upper);
    const UiItem* b = ui.find(lower);
    return a != nullptr && b != nullptr && a->rect.Min.y < b->rect.Min.y;
  }

  // A run of text that reads exactly `text`.
  const UiText* exact_text(std::string_view text) const {
    for (const UiText& run : ui.texts()) {
      if (run.text == text) return &run;
    }
    return nullptr;
  }

  UiHarness ui{ImVec2(620, 900)};
  Config config;
  Tab tab = Tab::Clicker;
  Engine engine = std::make_shared<EngineShared>();
};

}  // namespace tavrin::test
