#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "ui/application.h"
#include "ui/theme.h"
#include "platform/url_opener.h"
#include "settings/config.h"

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

// The suffix of a field's format (" ms" of "%llu ms"), which typed text may repeat.
std::string_view format_unit(const char* format) {
  const std::string_view text(format);
  const std::size_t percent = text.find('%');
  if (percent == std::string_view::npos) return {};
  const std::size_t conversion = text.find_first_of("diuoxX", percent + 1);
  return conversion == std::string_view::npos ? std::string_view() : text.substr(conversion + 1);
}

// The value a field held when its text field opened. Only one text field is
// active at a time. Window thread only.
template <typename T>
struct EditOrigin {
  static inline ImGuiID id = 0;
  static inline T value{};
};

// The text a field opens with: its value without the suffix, as ImGui makes it.
template <typename T>
void edit_text(char (&buffer)[64], ImGuiDataType type, T value, const char* format) {
  char plain_format[32];
  format = ImParseFormatTrimDecorations(format, plain_format, IM_ARRAYSIZE(plain_format));
  ImGui::DataTypeFormatString(buffer, IM_ARRAYSIZE(buffer), type, &value, format);
  ImStrTrimBlanks(buffer);
}

// The field while it is a text field: what ImGui's DragScalar draws in its
// place, with typed_value reading the text instead of ImGui's sscanf, which
// reads "-5" into an unsigned field as a wrapped-around huge number.
template <typename T>
bool typed_field(const char* id, ImGuiID item_id, ImGuiDataType type, T& value, T min, T max,
                 const char* format) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 label_size = ImGui::CalcTextSize(id, nullptr, true);
  const ImVec2 at = window->DC.CursorPos;
  const ImRect frame(at, ImVec2(at.x + ImGui::CalcItemWidth(), at.y + label_size.y + style.FramePadding.y * 2.0f));
  const ImRect total(frame.Min, ImVec2(frame.Max.x + (label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f),
                                       frame.Max.y));
  ImGui::ItemSize(total, style.FramePadding.y);
  if (!ImGui::ItemAdd(total, item_id, &frame, ImGuiItemFlags_Inputable)) return false;

  char buffer[64];
  edit_text(buffer, type, value, format);
  const ImGuiInputTextFlags flags =
      ImGuiInputTextFlags_AutoSelectAll | static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited);
  if (!ImGui::TempInputText(frame, item_id, id, buffer, IM_ARRAYSIZE(buffer), flags)) {
    return false;
  }
  // The text as it opened (also after Escape) gives back the value as it was,
  // even one outside the range; text that is no number keeps that value too.
  T typed = EditOrigin<T>::id == item_id ? EditOrigin<T>::value : value;
  char opened[64];
  edit_text(opened, type, typed, format);
  if (std::strcmp(buffer, opened) != 0) {
    typed = typed_value(buffer, min, max, format_unit(format)).value_or(typed);
  }
  if (typed == value) return false;
  value = typed;
  ImGui::MarkItemEdited(item_id);
  return true;
}

template <typename T>
bool drag_field(const char* id, ImGuiDataType type, T& value, T min, T max, float speed,
                const char* format, float width) {
  ImGui::SetNextItemWidth(width > 0.0f ? std::max(width, field_width(type, value, value, value, format))
                                       : field_width(type, value, min, max, format));
  const ImGuiID item_id = ImGui::GetID(id);
  bool changed = false;
  if (ImGui::TempInputIsActive(item_id)) {
    changed = typed_field(id, item_id, type, value, min, max, format);
  } else {
    // DragScalar writes only when input changes the value, and AlwaysClamp then
    // clamps what was dragged; a value merely shown keeps what it was.
    T dragged = value;
    changed = ImGui::DragScalar(id, type, &dragged, speed, &min, &max, format,
                                ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::TempInputIsActive(item_id)) {
      // It turned into a text field this frame (a double click, Ctrl+click,
      // Tab): from the next frame on typed_field reads what is typed.
      EditOrigin<T>::id = item_id;
      EditOrigin<T>::value = value;
      changed = false;
    } else if (changed) {
      value = dragged;
    }
  }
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

void configure_imgui_io(ImGuiIO& io) {
  io.IniFilename = nullptr;  // the program keeps nothing in ImGui's own files
  io.LogFilename = nullptr;
  // Frames come on demand: a blinking caret would need one every 0.4 s.
  io.ConfigInputTextCursorBlink = false;
  io.ConfigDragClickToInputText = true;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}


int index_of(std::string_view text, std::span<const std::string_view> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == text) return static_cast<int>(i);
  }
  return -1;
}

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

std::string fit_text(std::string_view text, float width) {
  const auto width_of = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; };
  if (width_of(std::string(text)) <= width) return std::string(text);
  const std::string ellipsis = "\u2026";
  // Where each character begins: a cut never splits a UTF-8 sequence, whose
  // continuation bytes are 10xxxxxx.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const auto fits = [&](std::size_t end) { return width_of(std::string(text.substr(0, end)) + ellipsis) <= width; };
  // The longer the kept part, the wider: the first cut that no longer fits
  // follows the last one that does.
  const auto too_wide = std::partition_point(starts.begin(), starts.end(), fits);
  std::string_view kept = text.substr(0, too_wide == starts.begin() ? 0 : *(too_wide - 1));
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + ellipsis;
}

std::string quoted(std::string_view prefix, std::string_view name) {
  std::string text(prefix);
  text += '"';
  text += name;
  text += '"';
  return text;
}

void fitted_label(std::string_view text, float width, bool weak) {
  request_glyphs(text);
  const std::string shown = fit_text(text, width);
  if (weak) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (weak) ImGui::PopStyleColor();
  if (shown.size() != text.size()) whole_text_tooltip(text);
}

void whole_text_tooltip(std::string_view text) {
  if (!ImGui::IsItemHovered() || !ImGui::BeginTooltip()) return;
  // Wrapped, so that a text wider than the window still shows whole.
  const float screen = ImGui::GetMainViewport()->WorkSize.x - 4.0f * ImGui::GetStyle().WindowPadding.x;
  ImGui::PushTextWrapPos(std::min(ImGui::GetFontSize() * 30.0f, screen));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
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

std::optional<TypedNumber> read_typed_number(std::string_view text, std::string_view unit) {
  const auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  text = trim(text);
  unit = trim(unit);
  if (!unit.empty() && text.size() > unit.size()) {
    const std::string_view tail = text.substr(text.size() - unit.size());
    const bool same = std::equal(tail.begin(), tail.end(), unit.begin(), [](char a, char b) {
      return ImToUpper(a) == ImToUpper(b);
    });
    if (same) text = trim(text.substr(0, text.size() - unit.size()));
  }

  TypedNumber number;
  constexpr std::string_view kMinusSign = "\u2212";
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  } else if (text.starts_with('-')) {
    number.negative = true;
    text.remove_prefix(1);
  } else if (text.starts_with(kMinusSign)) {
    number.negative = true;
    text.remove_prefix(kMinusSign.size());
  }

  // The mantissa's digits without its point; the last `fraction` of them
  // stand after the point.
  std::string digits;
  std::size_t fraction = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      digits += text[i];
      if (point) ++fraction;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;

  // Past a few dozen, any exponent makes the number huge or zero; the cap only
  // keeps the exponent from overflowing.
  constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCap);
    }
    if (i == start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // The number is digits × 10^shift: whole digits, then zeros or dropped digits.
  const std::int64_t shift = exponent - static_cast<std::int64_t>(fraction);
  std::size_t keep = digits.size();
  bool round_up = false;
  if (shift < 0) {
    const auto drop = static_cast<std::uint64_t>(-shift);
    keep = drop >= digits.size() ? 0 : digits.size() - static_cast<std::size_t>(drop);
    // Half away from zero: only the first dropped digit decides.
    round_up = drop <= digits.size() && digits[keep] >= '5';
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto times_ten_plus = [&number](std::uint64_t digit) {
    if (number.magnitude > (kMax - digit) / 10) {
      number.huge = true;
    } else {
      number.magnitude = number.magnitude * 10 + digit;
    }
  };
  for (std::size_t d = 0; d < keep && !number.huge; ++d) times_ten_plus(static_cast<std::uint64_t>(digits[d] - '0'));
  for (std::int64_t z = 0; z < shift && number.magnitude != 0 && !number.huge; ++z) times_ten_plus(0);
  if (round_up && !number.huge) {
    if (number.magnitude == kMax) {
      number.huge = true;
    } else {
      ++number.magnitude;
    }
  }
  return number;
}

bool number_field(const char* id, std::uint64_t& value, std::uint64_t min, std::uint64_t max,
                  float speed, const char* format, float width) {
  return drag_field(id, ImGuiDataType_U64, value, min, max, speed, format, width);
}

bool number_field(const char* id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                  float speed, const char* format, float width) {
  return drag_field(id, ImGuiDataType_U32, value, min, max, speed, format, width);
}

bool number_field(const char* id, std::int32_t& value, std::int32_t min, std::int32_t max,
                  float speed, const char* format, float width) {
  return drag_field(id, ImGuiDataType_S32, value, min, max, speed, format, width);
}

float number_field_width(std::uint64_t min, std::uint64_t max, const char* format) {
  return field_width(ImGuiDataType_U64, std::clamp<std::uint64_t>(0, min, max), min, max, format);
}

float number_field_width(std::int32_t min, std::int32_t max, const char* format) {
  return field_width(ImGuiDataType_S32, std::clamp<std::int32_t>(0, min, max), min, max, format);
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

void wheel_direction_field(const char* id, std::int32_t& notches, float width, int chooser_flags) {
  constexpr std::array<std::string_view, 2> kDirections = {"Up", "Down"};
  const bool up = notches > 0;
  const int picked = chooser(id, up ? "Up" : "Down", kDirections, up ? 0 : 1, width, 0.0f, chooser_flags);
  // The reader keeps notches within ±50, so the negation cannot overflow.
  if (picked >= 0 && (picked == 0) != up) notches = -notches;
}

void notch_count_field(const char* id, std::int32_t& notches, float width) {
  std::int32_t count = notches < 0 ? -notches : notches;
  if (number_field(id, count, 1, kMaxNotches, 0.1f, count == 1 ? "%d notch" : "%d notches", width)) {
    notches = notches < 0 ? -count : count;
  }
}

void notches_field(const char* id, std::int32_t& notches) {
  ImGui::PushID(id);
  wheel_direction_field("##direction", notches);
  ImGui::SameLine();
  notch_count_field("##count", notches);
  ImGui::PopID();
}

float checkbox_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
         ImGui::CalcTextSize(label, nullptr, true).x;
}

void warning_wrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kRed);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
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

bool text_field_with_hint(const char* id, const char* hint, std::string& text, float width,
                          int flags) {
  ImGui::SetNextItemWidth(width);
  const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                flags | ImGuiInputTextFlags_CallbackResize,
                                                string_resize, &text);
  request_glyphs(text);  // pasted text; typed letters are looked for before the frame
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
    static_cast<void>(platform::open_url(kWebSiteUrl));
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
