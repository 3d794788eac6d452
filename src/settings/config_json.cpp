#include "settings/config_json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "settings/unicode.h"

namespace tavrin {
namespace {

// ---------------------------------------------------------------- the fields

// What a member takes beyond what its type holds.
enum class Values : std::uint8_t {
  Any,
  KeyActionName,  // a std::string: one of kKeyActionNames
  Notches,        // a std::int32_t: ±1..kMaxNotches
};

// One member of a settings record and its key in the file. `written` decides
// whether the writer writes an object-only member; without it, the member is
// written while it differs from the record's default.
template <typename Record, typename T>
struct Field {
  constexpr Field(std::string_view field_name, T Record::*field_member, Values field_values = Values::Any,
                  bool (*field_written)(const Record&) = nullptr)
      : name(field_name), member(field_member), values(field_values), written(field_written) {}
  std::string_view name;
  T Record::*member;
  Values values;
  bool (*written)(const Record&);
};

constexpr bool scrolls(const Config& config) { return config.action == Action::Scroll; }
constexpr bool is_key_step(const Step& step) { return step.action == Action::Key; }
constexpr bool is_scroll_step(const Step& step) { return step.action == Action::Scroll; }

// The members of each record in file order: the order the writer puts the keys
// in and the order of the positional (array) form. The reader, the writer and
// the completeness check all derive from these lists. A record may add
// kObjectOnly: members the positional form has no place for, read only from
// the object form and written after the others, only while they differ from the
// record's defaults or, for those with a `written` rule, while it holds.
template <typename Record>
struct Fields;

template <>
struct Fields<Config> {
  static constexpr std::tuple kList{
      Field("hours", &Config::hours),
      Field("mins", &Config::mins),
      Field("secs", &Config::secs),
      Field("ms", &Config::ms),
      Field("random_ms", &Config::random_ms),
      Field("action", &Config::action),
      Field("button", &Config::button),
      Field("kind", &Config::kind),
      Field("hold_ms", &Config::hold_ms),
      Field("key", &Config::key),
      Field("target", &Config::target),
      Field("fixed_x", &Config::fixed_x),
      Field("fixed_y", &Config::fixed_y),
      Field("jitter_px", &Config::jitter_px),
      Field("steps", &Config::steps),
      Field("repeat", &Config::repeat),
      Field("repeat_times", &Config::repeat_times),
      Field("repeat_secs", &Config::repeat_secs),
      Field("start_delay_s", &Config::start_delay_s),
      Field("hotkey_toggle", &Config::hotkey_toggle),
      Field("hotkey_record", &Config::hotkey_record),
      Field("always_on_top", &Config::always_on_top),
      Field("dark", &Config::dark),
      Field("failsafe", &Config::failsafe),
  };
  static constexpr std::tuple kObjectOnly{
      Field("window", &Config::window),
      Field("hotkey_mode", &Config::hotkey_mode),
      Field("stop_on_move", &Config::stop_on_move),
      Field("profile_hotkeys", &Config::profile_hotkeys),
      Field("notches", &Config::notches, Values::Notches, &scrolls),
      Field("record_keys", &Config::record_keys),
  };
  // Absent members keep their defaults.
  static constexpr bool kEveryMemberRequired = false;
};

template <>
struct Fields<Hotkey> {
  static constexpr std::tuple kList{
      Field("ctrl", &Hotkey::ctrl),
      Field("shift", &Hotkey::shift),
      Field("alt", &Hotkey::alt),
      Field("key", &Hotkey::key),
  };
  static constexpr bool kEveryMemberRequired = true;
};

template <>
struct Fields<ChosenWindow> {
  static constexpr std::tuple kList{
      Field("title", &ChosenWindow::title),
      Field("class", &ChosenWindow::class_name),
      Field("program", &ChosenWindow::program),
  };
  static constexpr bool kEveryMemberRequired = true;
};

template <>
struct Fields<Step> {
  static constexpr std::tuple kList{
      Field("x", &Step::x),
      Field("y", &Step::y),
      Field("button", &Step::button),
      Field("kind", &Step::kind),
      Field("delay_ms", &Step::delay_ms),
  };
  // What a click does not use, written only for the action that uses it, so a
  // sequence of clicks is written as before steps could do anything else.
  static constexpr std::tuple kObjectOnly{
      Field("action", &Step::action),
      Field("key", &Step::key, Values::KeyActionName, &is_key_step),
      Field("hold_ms", &Step::hold_ms, Values::Any, &is_key_step),
      Field("notches", &Step::notches, Values::Notches, &is_scroll_step),
  };
  // Every positional member; close() checks that a Key step has its key and a
  // Scroll step its notches.
  static constexpr bool kEveryMemberRequired = true;
};

template <typename Record>
constexpr auto kObjectOnlyFields = [] {
  if constexpr (requires { Fields<Record>::kObjectOnly; }) {
    return Fields<Record>::kObjectOnly;
  } else {
    return std::tuple<>{};
  }
}();

template <typename Record>
constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(Fields<Record>::kList)>;

// The positional fields, then the object-only ones: the index of a key here is
// the field's index in field_slot and its bit in Frame::seen.
template <typename Record>
constexpr auto kFieldNames = std::apply(
    [](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.name...}; },
    std::tuple_cat(Fields<Record>::kList, kObjectOnlyFields<Record>));

static_assert(kFieldNames<Config>.size() <= 32, "Frame::seen has a bit per field");

// Bit i stands for field i in Frame::seen; object-only fields are never
// required: these are the bits of the positional ones.
template <typename Record>
constexpr std::uint32_t kAllFieldsSeen = (std::uint32_t{1} << kFieldCount<Record>) - 1;

// ---------------------------------------------------------------- writing

template <typename Record>
nlohmann::ordered_json record_value(const Record& record);

nlohmann::ordered_json member_value(const std::vector<Step>& steps) {
  nlohmann::ordered_json value = nlohmann::ordered_json::array();
  for (const Step& step : steps) value.push_back(record_value(step));
  return value;
}

nlohmann::ordered_json member_value(const Hotkey& hotkey) { return record_value(hotkey); }

nlohmann::ordered_json member_value(const std::optional<ChosenWindow>& window) {
  assert(window);  // written only while set
  return record_value(*window);
}

nlohmann::ordered_json member_value(const ProfileHotkeys& hotkeys) {
  // Names are keys, written without the replacement handler's help: bytes that
  // are not UTF-8 become U+FFFD here, and of names that then read the same only
  // the first in byte order is kept, so the object never repeats a key and
  // its keys stay in byte order.
  std::map<std::string, const Hotkey*> written;
  for (const auto& [name, hotkey] : hotkeys) {
    written.try_emplace(utf8_with_replacement(name), &hotkey);
  }
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  for (const auto& [name, hotkey] : written) value[name] = record_value(*hotkey);
  return value;
}

template <SettingsEnum E>
nlohmann::ordered_json member_value(E value) {
  return variant_name(value);
}

template <typename T>
  requires std::is_arithmetic_v<T> || std::is_same_v<T, std::string>
nlohmann::ordered_json member_value(const T& value) {
  return value;
}

template <typename Record>
nlohmann::ordered_json record_value(const Record& record) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  std::apply(
      [&](const auto&... field) {
        ((value[std::string(field.name)] = member_value(record.*field.member)), ...);
      },
      Fields<Record>::kList);
  if constexpr (std::tuple_size_v<decltype(kObjectOnlyFields<Record>)> > 0) {
    const Record defaults{};
    std::apply(
        [&](const auto&... field) {
          (((field.written ? field.written(record) : record.*field.member != defaults.*field.member)
                ? void(value[std::string(field.name)] = member_value(record.*field.member))
                : void()),
           ...);
        },
        kObjectOnlyFields<Record>);
  }
  return value;
}

// ---------------------------------------------------------------- reading

constexpr std::size_t kMaxDepth = 512;

// Where the next JSON value goes.
struct Skip {};  // the value of a member with an unknown key, read and dropped
struct NewStep {
  std::vector<Step>* steps;
};
struct VariantNull {};  // the null inside {"Name": null}
struct Reject {};       // a position that takes no value, such as a 25th element
struct KeyActionName {  // Values::KeyActionName
  std::string* value;
};
struct Notches {  // Values::Notches
  std::int32_t* value;
};
using Slot = std::variant<Reject, Skip, NewStep, VariantNull, KeyActionName, Notches, Config*, Hotkey*, Step*,
                          std::vector<Step>*, std::optional<ChosenWindow>*, ChosenWindow*, ProfileHotkeys*,
                          std::uint64_t*, std::int32_t*, std::uint32_t*, bool*, std::string*, Action*,
                          MouseButton*, ClickKind*, Target*, RepeatMode*, HotkeyMode*>;

template <typename T>
Slot member_slot(T& member, Values values) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (values == Values::KeyActionName) return KeyActionName{&member};
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    if (values == Values::Notches) return Notches{&member};
  }
  assert(values == Values::Any);  // a Values that the member's type cannot hold
  return &member;
}

// The slot of field `index` of `record` (kFieldNames order); Skip past the last field.
template <typename Record>
Slot field_slot(Record& record, std::size_t index) {
  Slot slot = Skip{};
  std::apply(
      [&](const auto&... field) {
        std::size_t i = 0;
        ((i++ == index ? void(slot = member_slot(record.*field.member, field.values)) : void()), ...);
      },
      std::tuple_cat(Fields<Record>::kList, kObjectOnlyFields<Record>));
  return slot;
}

// Whether a step has what its action needs: a Key step its key, a Scroll step
// its notches. Read values are never empty or 0, so these stand for "read".
bool has_its_action_members(const Step& step) {
  switch (step.action) {
    case Action::Mouse:
      return true;
    case Action::Key:
      return !step.key.empty();
    case Action::Scroll:
      return step.notches != 0;
  }
  return false;
}

template <typename T>
constexpr bool kIsEnumSlot = false;
template <SettingsEnum E>
constexpr bool kIsEnumSlot<E*> = true;

bool is_variant_slot(const Slot& slot) {
  return std::visit([](const auto& target) { return kIsEnumSlot<std::decay_t<decltype(target)>>; },
                    slot);
}

bool assign_variant_slot(const Slot& slot, std::string_view name) {
  return std::visit(
      [&](const auto& target) {
        if constexpr (kIsEnumSlot<std::decay_t<decltype(target)>>) {
          const auto value = variant_named<std::remove_pointer_t<std::decay_t<decltype(target)>>>(name);
          if (value) *target = *value;
          return value.has_value();
        } else {
          return false;
        }
      },
      slot);
}

// The keys of a Config, Hotkey, Step or window object that matched no field,
// kept to find a repeated key when the object ends: the key bytes once, plus 8
// bytes per key.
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
  enum class Kind : std::uint8_t { Config, Hotkey, Step, Steps, Window, ProfileHotkeys, Variant, Skip };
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
    if (auto* p = std::get_if<Notches>(&slot)) {
      if (value < -kMaxNotches) return fail("notches out of range");
      *p->value = static_cast<std::int32_t>(value);
      return true;
    }
    if (auto* p = std::get_if<std::int32_t*>(&slot)) {
      if (value < std::numeric_limits<std::int32_t>::min()) return fail("integer out of range");
      **p = static_cast<std::int32_t>(value);
      return true;
    }
    return std::holds_alternative<Skip>(slot) || fail("unexpected negative integer");
  }

  bool number_unsigned(Json::number_unsigned_t value) {
    const Slot slot = next_slot();
    if (auto* p = std::get_if<Notches>(&slot)) {
      if (value == 0 || value > static_cast<std::uint64_t>(kMaxNotches)) return fail("notches out of range");
      *p->value = static_cast<std::int32_t>(value);
      return true;
    }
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
    if (auto* p = std::get_if<KeyActionName>(&slot)) {
      if (std::find(kKeyActionNames.begin(), kKeyActionNames.end(), value) == kKeyActionNames.end()) {
        return fail("unknown key name");
      }
      *p->value = std::move(value);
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
        return match_member<Config>(top, name);
      case Frame::Kind::Hotkey:
        return match_member<Hotkey>(top, name);
      case Frame::Kind::Step:
        return match_member<Step>(top, name);
      case Frame::Kind::Window:
        return match_member<ChosenWindow>(top, name);
      case Frame::Kind::ProfileHotkeys: {
        // Any name, the empty one too; each at most once.
        const auto [entry, added] = std::get<ProfileHotkeys*>(top.owner)->try_emplace(std::move(name));
        if (!added) return fail("repeated key");
        top.pending = &entry->second;  // a map's elements stay where they are
        return true;
      }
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
  template <typename Record>
  bool match_member(Frame& top, std::string_view name) {
    const auto& keys = kFieldNames<Record>;
    const auto it = std::find(keys.begin(), keys.end(), name);
    if (it == keys.end()) {
      top.pending = Skip{};
      return top.unknown_keys.add(name) || fail("object too large");
    }
    const auto field = static_cast<std::size_t>(it - keys.begin());
    if (top.seen & (1u << field)) return fail("repeated key");
    top.seen |= 1u << field;
    top.pending = field_slot(*std::get<Record*>(top.owner), field);
    return true;
  }

  // The next element of a record in its positional form.
  template <typename Record>
  Slot element_slot(Frame& top, std::size_t index) {
    if (index >= kFieldCount<Record>) {
      fail("too many elements");
      return Reject{};
    }
    return field_slot(*std::get<Record*>(top.owner), index);
  }

  // Whether a record's frame, about to close, had every member it needs.
  template <typename Record>
  static bool is_complete(const Frame& top) {
    if (!Fields<Record>::kEveryMemberRequired) return true;
    return top.is_array ? top.count == kFieldCount<Record>
                        : (top.seen & kAllFieldsSeen<Record>) == kAllFieldsSeen<Record>;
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
        return element_slot<Config>(top, index);
      case Frame::Kind::Hotkey:
        return element_slot<Hotkey>(top, index);
      case Frame::Kind::Step:
        return element_slot<Step>(top, index);
      case Frame::Kind::Window:
        return element_slot<ChosenWindow>(top, index);
      case Frame::Kind::Steps:
        return NewStep{std::get<std::vector<Step>*>(top.owner)};
      case Frame::Kind::Skip:
        return Skip{};
      case Frame::Kind::ProfileHotkeys:  // objects only
      case Frame::Kind::Variant:
        break;
    }
    fail("too many elements");
    return Reject{};
  }

  bool open(bool is_array) {
    const Slot slot = next_slot();
    if (frames_.size() >= kMaxDepth) return fail("nested too deeply");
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
    } else if (auto* p = std::get_if<std::optional<ChosenWindow>*>(&slot)) {
      frame.kind = Frame::Kind::Window;
      frame.owner = &(*p)->emplace();  // close() rejects it unless every member was read
    } else if (auto* p = std::get_if<ProfileHotkeys*>(&slot); p && !is_array) {
      frame.kind = Frame::Kind::ProfileHotkeys;
      frame.owner = *p;
    } else if (auto* p = std::get_if<NewStep>(&slot)) {
      frame.kind = Frame::Kind::Step;
      // Zeroed; close() rejects the step unless every member was read.
      frame.owner = &p->steps->emplace_back();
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
    if (top.kind == Frame::Kind::Config) {
      complete = is_complete<Config>(top);
    } else if (top.kind == Frame::Kind::Hotkey) {
      complete = is_complete<Hotkey>(top);
    } else if (top.kind == Frame::Kind::Step) {
      complete = is_complete<Step>(top);
      if (complete && !has_its_action_members(*std::get<Step*>(top.owner))) {
        return fail("a Key step without its key or a Scroll step without its notches");
      }
    } else if (top.kind == Frame::Kind::Window) {
      complete = is_complete<ChosenWindow>(top);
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

std::string config_to_json(const Config& config) {
  const nlohmann::ordered_json doc = record_value(config);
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
