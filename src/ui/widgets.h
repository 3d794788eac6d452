// Small building blocks shared by the tab bodies: the section card, numeric
// fields, choosers, small buttons, the hyperlink and the version row.
//
// Window thread only, between ImGui::NewFrame and ImGui::Render, like every
// ImGui call.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "window/ui_fonts.h"

namespace tavrin {

// The settings of a new ImGui context that the program's users see, made in
// one place for the window and the UI tests: no ImGui files, no blinking caret,
// a single click on a number field opens it for typing (a drag still drags),
// and Tab, Shift+Tab, Space and Enter move through and work every control.
// Keys only ever reach ImGui; the global hotkeys come from the device poller.
void configure_imgui_io(ImGuiIO& io);


// Sizes in the code are in logical points; ImGui lays out in the units the
// fonts and the style were scaled for. set_point_scale is called once per frame
// with UiFonts::scale, before anything is drawn.
void set_point_scale(float scale);
float points(float logical_points);

// Extra vertical space of `logical_points`, on top of the item spacing that
// separates any two rows.
void vspace(float logical_points);

// A label in the theme's subdued text colour (ImGuiCol_TextDisabled).
void weak_label(std::string_view text);
// The same, wrapped at the right edge of the available area.
void weak_label_wrapped(std::string_view text);

// A warning in red, wrapped at the right edge of the available area.
void warning_wrapped(std::string_view text);

// `text` as it fits in `width` points in the current font: whole when it fits,
// else cut after a whole character and ended with "…" (U+2026).
std::string fit_text(std::string_view text, float width);

// `prefix` and then `name` in double quotes, as statuses name a profile:
// Saved profile "Work".
std::string quoted(std::string_view prefix, std::string_view name);
// A label of at most `width` points, cut by fit_text; while the pointer is on a
// cut label, a tooltip shows it whole. `weak`: in the subdued text colour. For
// any text, also the user's: glyphs the font lacks are asked for
// (request_glyphs).
void fitted_label(std::string_view text, float width, bool weak = false);
// While the pointer is on the last item, a tooltip with `text` whole, wrapped
// to the window: for an item that shows it cut.
void whole_text_tooltip(std::string_view text);

// The gap between two sections of a tab, in logical points.
inline constexpr float kSectionGap = 6.0f;

// The section card: no fill, the theme's outline of non-interactive widgets
// (ImGuiCol_Border), 1 point, corner radius 8, inner margin 10 on each side,
// as wide as the area available. Between begin and end, the area ends 10
// points inside the card, so widgets that fill the width stay inside it.
// Pairs must not interleave; they may nest.
void begin_section(const UiFonts& fonts, const char* title);
void end_section();

// One titled section card, its rows drawn by `rows()`. The caller adds
// vspace(kSectionGap) after it.
template <typename Rows>
void draw_section(const UiFonts& fonts, const char* title, Rows&& rows) {
  begin_section(fonts, title);
  std::forward<Rows>(rows)();
  end_section();
}

// A number as typed, before it meets a field's range: its sign and its
// magnitude rounded to a whole number, where `huge` stands for any magnitude
// beyond 64 bits (the range clamps it all the same).
struct TypedNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool huge = false;
};

// Reads text typed into a numeric field: blanks at either end, an optional
// sign ("+", "-" or the minus sign U+2212), digits with an optional fraction
// and exponent ("2.5", "1e9"), and optionally the field's `unit` at the end
// ("250 ms"). A fraction rounds half away from zero. Anything else (letters,
// empty text, "12abc") is no number. Exact: no floating point, no locale.
std::optional<TypedNumber> read_typed_number(std::string_view text, std::string_view unit = {});

// What typed `text` sets a field over [min, max] to: the number, or `min` when
// it lies below the range and `max` when above, however far ("-5" in a field
// from 0 is 0, never a wrapped-around maximum); nothing for text that is no number.
template <typename T>
std::optional<T> typed_value(std::string_view text, T min, T max, std::string_view unit = {}) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
  const std::optional<TypedNumber> number = read_typed_number(text, unit);
  if (!number) return std::nullopt;
  if (number->huge) return number->negative ? min : max;
  const std::uint64_t magnitude = number->magnitude;
  if (number->negative && magnitude != 0) {
    if constexpr (std::is_signed_v<T>) {
      // |min| without overflowing T.
      const std::uint64_t below = min < 0 ? static_cast<std::uint64_t>(-(min + 1)) + 1 : 0;
      if (min >= 0 || magnitude > below) return min;
      const T value = static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
      return value > max ? max : value;
    } else {
      return min;
    }
  }
  if constexpr (std::is_signed_v<T>) {
    if (max < 0) return max;
  }
  if (magnitude > static_cast<std::uint64_t>(max)) return max;
  const T value = static_cast<T>(magnitude);
  return value < min ? min : value;
}

// Integer fields that change by dragging or typing. The value is clamped to
// [min, max] only when the user changes it: a value read from a file that lies
// outside the range is shown as it is. `format` is a printf format for the value
// and may carry a suffix drawn inside the field (" ms"). The field is as wide as
// its value and its bounds need, a bound counting with at most six digits; or,
// when `width` is given, that wide unless its value needs more (a grid's
// column, where the bounds would make every row wide).
// Typed text is read by typed_value, with the suffix as the unit, and applied
// at each keystroke; while it is no number (a letter, an emptied field) the
// field keeps the value it had when typing began.
// Returns whether the value changed.
bool number_field(const char* id, std::uint64_t& value, std::uint64_t min, std::uint64_t max,
                  float speed, const char* format, float width = 0.0f);
bool number_field(const char* id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                  float speed, const char* format, float width = 0.0f);
bool number_field(const char* id, std::int32_t& value, std::int32_t min, std::int32_t max,
                  float speed, const char* format, float width = 0.0f);

// The width of a number_field over [min, max] with `format` whose value needs
// no more room than its bounds: what the field takes for any ordinary value.
float number_field_width(std::uint64_t min, std::uint64_t max, const char* format);
float number_field_width(std::int32_t min, std::int32_t max, const char* format);

// A turn of the wheel: "Up" or "Down" and a number of notches from 1 to 50
// ("1 notch", "3 notches"), on a signed count (positive up, never 0; a value
// from a file beyond the range is shown as it is until changed). `id` names
// the pair.
void notches_field(const char* id, std::int32_t& notches);

// The two halves of notches_field, for a grid that gives each a column: the
// direction, then the count, each `width` wide (0: as wide as it needs). A
// new direction keeps the count, a new count the direction.
void wheel_direction_field(const char* id, std::int32_t& notches, float width = 0.0f, int chooser_flags = 0);
void notch_count_field(const char* id, std::int32_t& notches, float width = 0.0f);

// One part of the click interval: a numeric field on `value` over 0..max,
// drag speed 1, no suffix, then the unit as a plain label. `unit` also names
// the field ("##h", "##min", …).
void interval_field(std::uint64_t& value, const char* unit, std::uint64_t max);

// A drop-down chooser over `entries`, showing `preview`. `chosen` is the index of
// the entry shown as selected, or -1 for none; returns the index of an entry the
// user picked this frame, or -1. `width` 0 fits the widest entry; `max_height` 0
// leaves the list's height to ImGui. `flags` are ImGuiComboFlags.
int chooser(const char* id, const char* preview, std::span<const std::string_view> entries,
            int chosen, float width = 0.0f, float max_height = 0.0f, int flags = 0);

// Framed widgets below draw the theme's hovered outline (ACCENT) around
// themselves while the pointer is over them.

// An ordinary button.
// The whole range of a screen coordinate's field.
inline constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

// The position of `text` among a chooser's entries, -1 when it is none of them.
int index_of(std::string_view text, std::span<const std::string_view> entries);

bool button(const char* label);
// A check box on `value`; the outline goes round the box, not its label.
bool checkbox(const char* label, bool& value);
// The width that checkbox(label, …) takes.
float checkbox_width(const char* label);
// A radio button, drawn chosen when `active`; returns whether it was clicked.
// The outline goes round the circle.
bool radio(const char* label, bool active);
// A compact button in the small font.
bool small_button(const UiFonts& fonts, const char* label);

// A single-line text field on a std::string, with a hint shown while it is
// empty. Glyphs its text needs are asked for (request_glyphs).
// Returns whether the text changed; with ImGuiInputTextFlags_EnterReturnsTrue in
// `flags`, whether Enter was pressed in it instead (the text changes all the same).
bool text_field_with_hint(const char* id, const char* hint, std::string& text, float width,
                          int flags = 0);

// Text in the link colour (ACCENT), underlined while hovered, with a hand cursor.
// Returns whether it was clicked.
bool hyperlink(const char* text);

// "Tavrin v1.0.0" as weak text, then the web-site link, which opens the site in
// the browser when clicked.
void version_row();

// The web site that the version row links to.
inline constexpr const char* kWebSiteLabel = "tavrin.app";
inline constexpr const char* kWebSiteUrl = "https://tavrin.app";

// Sets the cursor for the next button of a wrapping row: on the same line when a
// button of `next_width` still fits before the right edge, else on the next line.
// Call after the previous button of the row, not before the first.
void wrap_same_line(float next_width);
// The width that ImGui::Button(label) takes.
float button_width(const char* label);

}  // namespace tavrin
