#include "main/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <vector>

#include "main/application.h"
#include "main/theme.h"
#include "platform/url_opener.h"

namespace tavrin {

namespace {

constexpr float kCardMargin = 10.0f;
constexpr float kCardRounding = 8.0f;
constexpr float kCardOutline = 1.0f;

struct OpenSection {
  ImVec2 start;
  float width = 0.0f;
  float saved_work_max_x = 0.0f;
  float saved_content_max_x = 0.0f;
};

// Sections being drawn, innermost last. Window thread only.
std::vector<OpenSection>& open_sections() {
  static std::vector<OpenSection> stack;
  return stack;
}

float point_scale = 1.0f;  // window thread only

ImVec4 rgb(unsigned char r, unsigned char g, unsigned char b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// Fields are sized for what they show, not for their whole range: wide enough
// for the current value and for the bounds, where a bound is counted with at
// most six digits (a screen coordinate, a delay of minutes). A larger value,
// typed or read from a file, widens its field, so no digit is ever cut off.
template <typename T>
float field_width(ImGuiDataType type, T value, T min, T max, const char* format) {
  constexpr T kWidest = static_cast<T>(999'999);
  if (max > kWidest) max = kWidest;
  if constexpr (std::is_signed_v<T>) {
    if (min < -static_cast<T>(99'999)) min = -static_cast<T>(99'999);
  }
  float text = 0.0f;
  for (const T* candidate : {&value, &min, &max}) {
    char buffer[64];
    ImGui::DataTypeFormatString(buffer, sizeof buffer, type, candidate, format);
    text = std::max(text, ImGui::CalcTextSize(buffer).x);
  }
  return text + ImGui::GetStyle().FramePadding.x * 2.0f + 2.0f;
}

template <typename T>
bool drag_field(const char* id, ImGuiDataType type, T& value, T min, T max, float speed,
                const char* format) {
  ImGui::SetNextItemWidth(field_width(type, value, min, max, format));
  // DragScalar writes only when input changes the value, and AlwaysClamp then
  // clamps what was dragged or typed; a value merely shown keeps what it was.
  const bool changed = ImGui::DragScalar(id, type, &value, speed, &min, &max, format,
                                         ImGuiSliderFlags_AlwaysClamp);
  hovered_outline(ImGui::GetStyle().FrameRounding);
  return changed;
}

int string_resize(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

ImVec4 record_red_colour() { return rgb(200, 52, 40); }

void set_point_scale(float scale) { point_scale = scale; }

float points(float logical_points) { return logical_points * point_scale; }

void vspace(float logical_points) {
  // Dummy adds its height plus the item spacing; taking the spacing back leaves
  // exactly `logical_points` on top of the spacing the next row brings.
  ImGui::Dummy(ImVec2(0.0f, points(logical_points)));
  ImGui::GetCurrentWindow()->DC.CursorPos.y -= ImGui::GetStyle().ItemSpacing.y;
}

void weak_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void weak_label_wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  weak_label(text);
  ImGui::PopTextWrapPos();
}

void begin_section(const UiFonts& fonts, const char* title) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  OpenSection section;
  section.start = ImGui::GetCursorScreenPos();
  section.width = ImGui::GetContentRegionAvail().x;
  section.saved_work_max_x = window->WorkRect.Max.x;
  section.saved_content_max_x = window->ContentRegionRect.Max.x;
  open_sections().push_back(section);

  // The right margin: everything that fills "the available width" inside the
  // card (tables, wrapped text) reads one of these two edges.
  const float inner_right = section.start.x + section.width - points(kCardMargin);
  window->WorkRect.Max.x = inner_right;
  window->ContentRegionRect.Max.x = inner_right;

  window->DC.CursorPos = ImVec2(section.start.x + points(kCardMargin), section.start.y + points(kCardMargin));
  ImGui::BeginGroup();
  ImGui::PushFont(fonts.strong);
  ImGui::PushStyleColor(ImGuiCol_Text, accent_colour());
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  vspace(2.0f);
}

void end_section() {
  IM_ASSERT(!open_sections().empty() && "end_section without begin_section");
  const OpenSection section = open_sections().back();
  open_sections().pop_back();

  ImGui::EndGroup();
  const float content_bottom = ImGui::GetItemRectMax().y;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x = section.saved_work_max_x;
  window->ContentRegionRect.Max.x = section.saved_content_max_x;

  const ImVec2 min = section.start;
  const ImVec2 max(section.start.x + section.width, content_bottom + points(kCardMargin));
  // Half a pixel in, so that the 1-point outline lands on whole pixels.
  window->DrawList->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                            ImGui::GetColorU32(ImGuiCol_Border), points(kCardRounding), 0,
                            points(kCardOutline));

  // Lay the whole card out as one item, so the next row starts below it.
  window->DC.CursorPos = min;
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
}

bool number_field(const char* id, std::uint64_t& value, std::uint64_t min, std::uint64_t max,
                  float speed, const char* format) {
  return drag_field(id, ImGuiDataType_U64, value, min, max, speed, format);
}

bool number_field(const char* id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                  float speed, const char* format) {
  return drag_field(id, ImGuiDataType_U32, value, min, max, speed, format);
}

bool number_field(const char* id, std::int32_t& value, std::int32_t min, std::int32_t max,
                  float speed, const char* format) {
  return drag_field(id, ImGuiDataType_S32, value, min, max, speed, format);
}

void interval_field(std::uint64_t& value, const char* unit, std::uint64_t max) {
  char id[32];
  std::snprintf(id, sizeof id, "##%s", unit);
  number_field(id, value, 0, max, 1.0f, "%" PRIu64);
  ImGui::SameLine();
  ImGui::TextUnformatted(unit);
}

int chooser(const char* id, const char* preview, std::span<const std::string_view> entries,
            int chosen, float width, float max_height, int flags) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (width <= 0.0f) {
    float widest = ImGui::CalcTextSize(preview).x;
    for (const std::string_view entry : entries) {
      widest = std::max(widest, ImGui::CalcTextSize(entry.data(), entry.data() + entry.size()).x);
    }
    width = widest + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight();
  }
  ImGui::SetNextItemWidth(width);
  if (max_height > 0.0f) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                        ImVec2(std::numeric_limits<float>::max(), max_height));
  }
  int picked = -1;
  const bool open = ImGui::BeginCombo(id, preview, flags);
  // While open, the last item is the list's window, not the chooser.
  if (!open) hovered_outline(style.FrameRounding);
  if (open) {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      const std::string_view entry = entries[static_cast<std::size_t>(i)];
      const std::string label(entry);
      ImGui::PushID(i);
      // The chosen entry is a selection: ACCENT under white text.
      if (i == chosen) ImGui::PushStyleColor(ImGuiCol_Text, selection_stroke_colour());
      if (ImGui::Selectable(label.c_str(), i == chosen)) picked = i;
      if (i == chosen) ImGui::PopStyleColor();
      if (i == chosen && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

bool button(const char* label) {
  const bool clicked = ImGui::Button(label);
  hovered_outline(ImGui::GetStyle().FrameRounding);
  return clicked;
}

bool checkbox(const char* label, bool& value) {
  const bool clicked = ImGui::Checkbox(label, &value);
  if (ImGui::IsItemHovered()) {
    // ImGui draws the box as a square of the frame height at the item's corner.
    const ImVec2 min = ImGui::GetItemRectMin();
    const float side = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddRect(min, ImVec2(min.x + side, min.y + side),
                                        ImGui::GetColorU32(accent_colour()),
                                        ImGui::GetStyle().FrameRounding, 0, 1.0f);
  }
  return clicked;
}

bool radio(const char* label, bool active) {
  const bool clicked = ImGui::RadioButton(label, active);
  if (ImGui::IsItemHovered()) {
    // The circle as ImGui draws it: centred in a square of the frame height.
    const ImVec2 min = ImGui::GetItemRectMin();
    const float side = ImGui::GetFrameHeight();
    const float radius = (side - 1.0f) * 0.5f;
    ImGui::GetWindowDrawList()->AddCircle(ImVec2(min.x + side * 0.5f, min.y + side * 0.5f), radius,
                                          ImGui::GetColorU32(accent_colour()), 0, 1.0f);
  }
  return clicked;
}

bool small_button(const UiFonts& fonts, const char* label) {
  ImGui::PushFont(fonts.small);
  const bool clicked = ImGui::SmallButton(label);
  hovered_outline(ImGui::GetStyle().FrameRounding);
  ImGui::PopFont();
  return clicked;
}

bool text_field_with_hint(const char* id, const char* hint, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize, string_resize,
                                                &text);
  hovered_outline(ImGui::GetStyle().FrameRounding);
  return changed;
}

bool hyperlink(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, link_colour());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  // A text item has no id of its own; give the link one so that it can be
  // clicked, hovered and found like a button.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::SetCursorScreenPos(min);
  const bool clicked = ImGui::InvisibleButton(text, ImVec2(max.x - min.x, max.y - min.y));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float y = max.y - 1.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(max.x, y),
                                        ImGui::GetColorU32(link_colour()), 1.0f);
  }
  return clicked;
}

void version_row() {
  weak_label("Tavrin v" TAVRIN_VERSION);
  ImGui::SameLine();
  if (hyperlink(kWebSiteLabel)) {
    // Nothing to tell the user when no opener could be started: the address is
    // on screen for them to type.
    [[maybe_unused]] const bool started = platform::open_url(kWebSiteUrl);
  }
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void wrap_same_line(float next_width) {
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float next_right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + next_width;
  if (next_right <= right_edge) ImGui::SameLine();
}

}  // namespace tavrin
