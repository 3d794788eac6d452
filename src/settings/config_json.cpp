#include "settings/config_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

// ---------------------------------------------------------------- writing

nlohmann::ordered_json hotkey_value(const Hotkey& hotkey) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["ctrl"] = hotkey.ctrl;
  value["shift"] = hotkey.shift;
  value["alt"] = hotkey.alt;
  value["key"] = hotkey.key;
  return value;
}

nlohmann::ordered_json step_value(const Step& step) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["x"] = step.x;
  value["y"] = step.y;
  value["button"] = variant_name(step.button);
  value["kind"] = variant_name(step.kind);
  value["delay_ms"] = step.delay_ms;
  return value;
}

// ---------------------------------------------------------------- reading

constexpr std::size_t max_depth = 512;

constexpr std::array<std::string_view, 24> config_keys{
    "hours",        "mins",         "secs",          "ms",           "random_ms",
    "action",       "button",       "kind",          "hold_ms",      "key",
    "target",       "fixed_x",      "fixed_y",       "jitter_px",    "steps",
    "repeat",       "repeat_times", "repeat_secs",   "start_delay_s", "hotkey_toggle",
    "hotkey_record", "always_on_top", "dark",        "failsafe"};
constexpr std::array<std::string_view, 4> hotkey_keys{"ctrl", "shift", "alt", "key"};
constexpr std::array<std::string_view, 5> step_keys{"x", "y", "button", "kind", "delay_ms"};

template <typename E>
constexpr std::uint8_t variant_count = 3;
template <>
constexpr std::uint8_t variant_count<Action> = 2;

template <typename E>
bool assign_variant(E& out, std::string_view name) {
  for (std::uint8_t ordinal = 0; ordinal < variant_count<E>; ++ordinal) {
    if (variant_name(static_cast<E>(ordinal)) == name) {
      out = static_cast<E>(ordinal);
      return true;
    }
  }
  return false;
}

// Where the next JSON value goes.
struct Skip {};  // the value of a member with an unknown key, read and dropped
struct NewStep {
  std::vector<Step>* steps;
};
struct VariantNull {};  // the null inside {"Name": null}
struct Reject {};       // a position that takes no value, such as a 25th element
using Slot = std::variant<Reject, Skip, NewStep, VariantNull, Config*, Hotkey*, Step*, std::vector<Step>*,
                          std::uint64_t*, std::int32_t*, std::uint32_t*, bool*, std::string*,
                          Action*, MouseButton*, ClickKind*, Target*, RepeatMode*>;

Slot config_slot(Config& c, std::size_t field) {
  switch (field) {
    case 0: return &c.hours;
    case 1: return &c.mins;
    case 2: return &c.secs;
    case 3: return &c.ms;
    case 4: return &c.random_ms;
    case 5: return &c.action;
    case 6: return &c.button;
    case 7: return &c.kind;
    case 8: return &c.hold_ms;
    case 9: return &c.key;
    case 10: return &c.target;
    case 11: return &c.fixed_x;
    case 12: return &c.fixed_y;
    case 13: return &c.jitter_px;
    case 14: return &c.steps;
    case 15: return &c.repeat;
    case 16: return &c.repeat_times;
    case 17: return &c.repeat_secs;
    case 18: return &c.start_delay_s;
    case 19: return &c.hotkey_toggle;
    case 20: return &c.hotkey_record;
    case 21: return &c.always_on_top;
    case 22: return &c.dark;
    case 23: return &c.failsafe;
  }
  return Skip{};
}

Slot hotkey_slot(Hotkey& h, std::size_t field) {
  switch (field) {
    case 0: return &h.ctrl;
    case 1: return &h.shift;
    case 2: return &h.alt;
    case 3: return &h.key;
  }
  return Skip{};
}

Slot step_slot(Step& s, std::size_t field) {
  switch (field) {
    case 0: return &s.x;
    case 1: return &s.y;
    case 2: return &s.button;
    case 3: return &s.kind;
    case 4: return &s.delay_ms;
  }
  return Skip{};
}

template <typename T>
bool is_enum_slot(const Slot& slot) {
  return std::holds_alternative<T*>(slot);
}

bool is_variant_slot(const Slot& slot) {
  return is_enum_slot<Action>(slot) || is_enum_slot<MouseButton>(slot) ||
         is_enum_slot<ClickKind>(slot) || is_enum_slot<Target>(slot) ||
         is_enum_slot<RepeatMode>(slot);
}

bool assign_variant_slot(const Slot& slot, std::string_view name) {
  if (auto* p = std::get_if<Action*>(&slot)) return assign_variant(**p, name);
  if (auto* p = std::get_if<MouseButton*>(&slot)) return assign_variant(**p, name);
  if (auto* p = std::get_if<ClickKind*>(&slot)) return assign_variant(**p, name);
  if (auto* p = std::get_if<Target*>(&slot)) return assign_variant(**p, name);
  if (auto* p = std::get_if<RepeatMode*>(&slot)) return assign_variant(**p, name);
  return false;
}

// The keys of a Config, Hotkey or Step object that matched no field, kept to
// find a repeated key when the object ends: the key bytes once, plus 8 bytes
// per key.
class KeyLog {
 public:
  // False when the keys of one object pass 4 GiB, which no settings file reaches.
  bool add(std::string_view key) {
    if (bytes_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    spans_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(key.size())});
    bytes_ += key;
    return true;
  }

  bool has_repeat() {
    const auto text = [this](const Span& span) {
      return std::string_view(bytes_).substr(span.offset, span.size);
    };
    std::sort(spans_.begin(), spans_.end(),
              [&](const Span& a, const Span& b) { return text(a) < text(b); });
    return std::adjacent_find(spans_.begin(), spans_.end(), [&](const Span& a, const Span& b) {
             return text(a) == text(b);
           }) != spans_.end();
  }

 private:
  struct Span {
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::string bytes_;
  std::vector<Span> spans_;
};

// One open object or array.
struct Frame {
  enum class Kind : std::uint8_t { Config, Hotkey, Step, Steps, Variant, Skip };
  Kind kind = Kind::Skip;
  bool is_array = false;
  Slot owner = Skip{};    // the record whose fields this frame fills, or the enum field
  std::size_t count = 0;  // elements, or members, read so far
  std::uint32_t seen = 0;  // object form: bit i set once field i had its member
  Slot pending = Skip{};   // object form: where the value of the current member goes
  KeyLog unknown_keys;
};

// SAX handler for nlohmann::json::sax_parse. It fills one Config as the
// events arrive and builds no document tree. Every callback returns false to
// stop the parser at the first broken rule.
class Reader {
 public:
  using Json = nlohmann::json;

  Reader() { frames_.reserve(16); }

  const Config& config() const { return config_; }
  const std::string& failure() const { return failure_; }

  bool null() {
    const Slot slot = next_slot();
    if (std::holds_alternative<Skip>(slot) || std::holds_alternative<VariantNull>(slot)) return true;
    return fail("null is not accepted here");
  }

  bool boolean(bool value) {
    const Slot slot = next_slot();
    if (auto* p = std::get_if<bool*>(&slot)) {
      **p = value;
      return true;
    }
    return std::holds_alternative<Skip>(slot) || fail("unexpected boolean");
  }

  // Negative integers, and "-0".
  bool number_integer(Json::number_integer_t value) {
    if (value >= 0) return number_unsigned(static_cast<std::uint64_t>(value));
    const Slot slot = next_slot();
    if (auto* p = std::get_if<std::int32_t*>(&slot)) {
      if (value < std::numeric_limits<std::int32_t>::min()) return fail("integer out of range");
      **p = static_cast<std::int32_t>(value);
      return true;
    }
    return std::holds_alternative<Skip>(slot) || fail("unexpected negative integer");
  }

  bool number_unsigned(Json::number_unsigned_t value) {
    const Slot slot = next_slot();
    if (auto* p = std::get_if<std::uint64_t*>(&slot)) {
      **p = value;
      return true;
    }
    if (auto* p = std::get_if<std::uint32_t*>(&slot)) {
      if (value > std::numeric_limits<std::uint32_t>::max()) return fail("integer out of range");
      **p = static_cast<std::uint32_t>(value);
      return true;
    }
    if (auto* p = std::get_if<std::int32_t*>(&slot)) {
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return fail("integer out of range");
      }
      **p = static_cast<std::int32_t>(value);
      return true;
    }
    return std::holds_alternative<Skip>(slot) || fail("unexpected integer");
  }

  // Any number with a fraction or an exponent, and integers beyond 64 bits.
  bool number_float(Json::number_float_t, const Json::string_t&) {
    return std::holds_alternative<Skip>(next_slot()) || fail("not an integer, or out of range");
  }

  bool string(Json::string_t& value) {
    const Slot slot = next_slot();
    if (auto* p = std::get_if<std::string*>(&slot)) {
      **p = std::move(value);
      return true;
    }
    if (is_variant_slot(slot)) {
      return assign_variant_slot(slot, value) || fail("unknown variant name");
    }
    return std::holds_alternative<Skip>(slot) || fail("unexpected string");
  }

  bool binary(Json::binary_t&) { return fail("binary value"); }  // JSON text has none

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }

  bool key(Json::string_t& name) {
    Frame& top = frames_.back();
    ++top.count;
    switch (top.kind) {
      case Frame::Kind::Config:
        return match_member(top, name, config_keys, [&](std::size_t i) {
          return config_slot(*std::get<Config*>(top.owner), i);
        });
      case Frame::Kind::Hotkey:
        return match_member(top, name, hotkey_keys, [&](std::size_t i) {
          return hotkey_slot(*std::get<Hotkey*>(top.owner), i);
        });
      case Frame::Kind::Step:
        return match_member(top, name, step_keys, [&](std::size_t i) {
          return step_slot(*std::get<Step*>(top.owner), i);
        });
      case Frame::Kind::Variant:
        if (top.count > 1) return fail("more than one member in a variant object");
        top.pending = VariantNull{};
        return assign_variant_slot(top.owner, name) || fail("unknown variant name");
      case Frame::Kind::Skip:
        // A skipped value is any JSON value: keys repeated inside it are not
        // the document's concern.
        return true;
      case Frame::Kind::Steps:
        break;
    }
    return fail("key in an array");
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

 private:
  template <std::size_t N, typename SlotOf>
  bool match_member(Frame& top, std::string_view name, const std::array<std::string_view, N>& keys,
                    SlotOf slot_of) {
    const auto it = std::find(keys.begin(), keys.end(), name);
    if (it == keys.end()) {
      top.pending = Skip{};
      return top.unknown_keys.add(name) || fail("object too large");
    }
    const auto field = static_cast<std::size_t>(it - keys.begin());
    if (top.seen & (1u << field)) return fail("repeated key");
    top.seen |= 1u << field;
    top.pending = slot_of(field);
    return true;
  }

  // The slot of the value that is about to be read; in an array, the value
  // takes its place by this call.
  Slot next_slot() {
    if (frames_.empty()) {
      if (root_read_) return Reject{};  // a second value; the strict parser stops first
      root_read_ = true;
      return &config_;
    }
    Frame& top = frames_.back();
    if (!top.is_array) return top.pending;
    const std::size_t index = top.count++;
    switch (top.kind) {
      case Frame::Kind::Config:
        if (index >= config_keys.size()) break;
        return config_slot(*std::get<Config*>(top.owner), index);
      case Frame::Kind::Hotkey:
        if (index >= hotkey_keys.size()) break;
        return hotkey_slot(*std::get<Hotkey*>(top.owner), index);
      case Frame::Kind::Step:
        if (index >= step_keys.size()) break;
        return step_slot(*std::get<Step*>(top.owner), index);
      case Frame::Kind::Steps:
        return NewStep{std::get<std::vector<Step>*>(top.owner)};
      case Frame::Kind::Skip:
        return Skip{};
      case Frame::Kind::Variant:
        break;
    }
    fail("too many elements");
    return Reject{};
  }

  bool open(bool is_array) {
    const Slot slot = next_slot();
    if (frames_.size() >= max_depth) return fail("nested too deeply");
    Frame frame;
    frame.is_array = is_array;
    if (std::holds_alternative<Skip>(slot)) {
      frame.kind = Frame::Kind::Skip;
    } else if (auto* p = std::get_if<Config*>(&slot)) {
      frame.kind = Frame::Kind::Config;
      frame.owner = *p;
    } else if (auto* p = std::get_if<Hotkey*>(&slot)) {
      frame.kind = Frame::Kind::Hotkey;
      frame.owner = *p;
    } else if (auto* p = std::get_if<std::vector<Step>*>(&slot); p && is_array) {
      (*p)->clear();
      frame.kind = Frame::Kind::Steps;
      frame.owner = *p;
    } else if (auto* p = std::get_if<NewStep>(&slot)) {
      frame.kind = Frame::Kind::Step;
      frame.owner = &p->steps->emplace_back(Step{0, 0, MouseButton::Left, ClickKind::Single, 0});
    } else if (is_variant_slot(slot) && !is_array) {
      frame.kind = Frame::Kind::Variant;
      frame.owner = slot;
    } else {
      return fail(is_array ? "unexpected array" : "unexpected object");
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame& top = frames_.back();
    bool complete = true;
    if (top.kind == Frame::Kind::Hotkey) {
      complete = top.is_array ? top.count == hotkey_keys.size() : top.seen == 0b1111u;
    } else if (top.kind == Frame::Kind::Step) {
      complete = top.is_array ? top.count == step_keys.size() : top.seen == 0b11111u;
    } else if (top.kind == Frame::Kind::Variant) {
      complete = top.count == 1;
    }
    if (!complete) return fail("missing members or elements");
    if (!top.is_array && top.unknown_keys.has_repeat()) return fail("repeated key");
    frames_.pop_back();
    return true;
  }

  bool fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    return false;
  }

  Config config_;
  std::vector<Frame> frames_;
  bool root_read_ = false;
  std::string failure_;
};

}  // namespace

std::string config_to_json(const Config& c) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["hours"] = c.hours;
  doc["mins"] = c.mins;
  doc["secs"] = c.secs;
  doc["ms"] = c.ms;
  doc["random_ms"] = c.random_ms;
  doc["action"] = variant_name(c.action);
  doc["button"] = variant_name(c.button);
  doc["kind"] = variant_name(c.kind);
  doc["hold_ms"] = c.hold_ms;
  doc["key"] = c.key;
  doc["target"] = variant_name(c.target);
  doc["fixed_x"] = c.fixed_x;
  doc["fixed_y"] = c.fixed_y;
  doc["jitter_px"] = c.jitter_px;
  nlohmann::ordered_json& steps = doc["steps"] = nlohmann::ordered_json::array();
  for (const Step& step : c.steps) steps.push_back(step_value(step));
  doc["repeat"] = variant_name(c.repeat);
  doc["repeat_times"] = c.repeat_times;
  doc["repeat_secs"] = c.repeat_secs;
  doc["start_delay_s"] = c.start_delay_s;
  doc["hotkey_toggle"] = hotkey_value(c.hotkey_toggle);
  doc["hotkey_record"] = hotkey_value(c.hotkey_record);
  doc["always_on_top"] = c.always_on_top;
  doc["dark"] = c.dark;
  doc["failsafe"] = c.failsafe;
  // ensure_ascii off: non-ASCII and U+007F stay as they are. The replace
  // handler writes U+FFFD for bytes that are not UTF-8 instead of throwing.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Config> config_from_json(std::string_view text, std::string& failure) {
  // The parser would skip a byte-order mark by itself; the format forbids one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    failure = "byte-order mark";
    return std::nullopt;
  }
  // The parser takes a NUL byte for the end of the text and would ignore what
  // follows. Valid JSON text holds no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) {
    failure = "NUL byte";
    return std::nullopt;
  }
  Reader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& error) {  // e.g. bad_alloc; nothing escapes the reader
    failure = error.what();
    return std::nullopt;
  }
  if (!parsed) {
    failure = reader.failure().empty() ? "rejected" : reader.failure();
    return std::nullopt;
  }
  return reader.config();
}

std::optional<Config> config_from_json(std::string_view text) {
  std::string failure;
  return config_from_json(text, failure);
}

}  // namespace tavrin
