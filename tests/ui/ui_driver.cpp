#include "ui/ui_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <unordered_map>

#include "ui/widgets.h"
#include "settings/unicode.h"

namespace tavrin::test {

// ---------------------------------------------------------------------------
// The test-engine hooks. ImGui calls them only while ctx->TestEngineHookItems
// is set; ctx->TestEngine points at the harness that records.

struct HookAccess {
  static UiHarness* harness(ImGuiContext* ctx) { return static_cast<UiHarness*>(ctx->TestEngine); }

  static void item_add(ImGuiContext* ctx, ImGuiID id, const ImRect& bb,
                       const ImGuiLastItemData* item_data) {
    UiHarness* h = harness(ctx);
    if (h == nullptr || id == 0) return;
    ImGuiWindow* window = ctx->CurrentWindow;
    UiItem item;
    item.id = id;
    item.rect = bb;
    const ImGuiItemFlags flags = item_data != nullptr ? item_data->InFlags : ctx->CurrentItemFlags;
    item.disabled = (flags & ImGuiItemFlags_Disabled) != 0;
    if (window != nullptr) {
      // While a window registers itself its ID stack is emptied on purpose.
      item.seed = window->IDStack.Size > 0 ? window->IDStack.back() : 0;
      item.window = window->Name;
      item.visible = bb.Overlaps(window->ClipRect);
      item.is_window = id == window->ID;
    }
    h->items_.push_back(std::move(item));
  }

  static void item_info(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    UiHarness* h = harness(ctx);
    if (h == nullptr || id == 0) return;
    // The info belongs to the latest item with that ID in this frame.
    for (auto it = h->items_.rbegin(); it != h->items_.rend(); ++it) {
      if (it->id == id) {
        if (label != nullptr) it->label = label;
        it->status = flags;
        return;
      }
    }
  }

  static const char* label_of(ImGuiContext* ctx, ImGuiID id) {
    UiHarness* h = harness(ctx);
    if (h == nullptr) return nullptr;
    for (const UiItem& item : h->items_) {
      if (item.id == id && !item.label.empty()) return item.label.c_str();
    }
    return nullptr;
  }
};

}  // namespace tavrin::test

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb,
                                 const ImGuiLastItemData* item_data) {
  tavrin::test::HookAccess::item_add(ctx, id, bb, item_data);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  tavrin::test::HookAccess::item_info(ctx, id, label, flags);
}

// ImGui's own debug log; the tests have no use for it.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
  return tavrin::test::HookAccess::label_of(ctx, id);
}

namespace tavrin::test {

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

bool label_matches(const UiItem& item, std::string_view label) {
  return !item.label.empty() && (item.label == label || item.shown_label() == label);
}

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Glyphs by the texture rectangle they are drawn from: the texture coordinates
// of a glyph quad are copied verbatim from its ImFontGlyph, so they identify
// the glyph (and its font) exactly.
struct GlyphKey {
  std::uint32_t u0, v0, u1, v1;
  bool operator<(const GlyphKey& o) const {
    return std::tie(u0, v0, u1, v1) < std::tie(o.u0, o.v0, o.u1, o.v1);
  }
};
struct GlyphRef {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

std::map<GlyphKey, GlyphRef> glyph_table(const ImFontAtlas& atlas) {
  std::map<GlyphKey, GlyphRef> table;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (!glyph.Visible) continue;
      table.emplace(GlyphKey{bits(glyph.U0), bits(glyph.V0), bits(glyph.U1), bits(glyph.V1)},
                    GlyphRef{font, &glyph});
    }
  }
  return table;
}

// The glyph loader of the atlas that every harness shares.
GlyphLoader* g_shared_loader = nullptr;

}  // namespace

struct UiHarness::GlyphTable {
  std::map<GlyphKey, GlyphRef> table;
};

std::string_view UiItem::shown_label() const {
  std::string_view view(label);
  const auto hashes = view.find("##");
  return hashes == std::string_view::npos ? view : view.substr(0, hashes);
}

// ---------------------------------------------------------------------------

UiHarness::UiHarness(ImVec2 display_size) {
  IMGUI_CHECKVERSION();
  // Baking the fonts takes most of a harness's set-up, so every harness of the
  // process shares one atlas, built by the first. Fonts are read-only after
  // that, but for the glyphs of other scripts that its loader adds.
  static ImFontAtlas* shared_atlas = nullptr;
  static UiFonts shared_fonts;
  const bool first = shared_atlas == nullptr;
  if (first) {
    shared_atlas = new ImFontAtlas();  // lives until the process ends, as does its loader
    g_shared_loader = new GlyphLoader(*shared_atlas);
  }
  ctx_ = ImGui::CreateContext(shared_atlas);
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  configure_imgui_io(io);  // as the window makes it
  io.DisplaySize = display_size;
  io.DeltaTime = kFrameSeconds;
  if (first) {
    shared_fonts = load_ui_fonts(1.0f);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the atlas
  }
  fonts_ = shared_fonts;
  io.FontDefault = fonts_.body;
  ctx_->TestEngine = this;
  ctx_->TestEngineHookItems = true;
}

GlyphLoader& UiHarness::glyph_loader() const { return *g_shared_loader; }

UiHarness::~UiHarness() {
  glyphs_.reset();
  ctx_->TestEngine = nullptr;
  ctx_->TestEngineHookItems = false;
  ImGui::DestroyContext(ctx_);
}

void UiHarness::frame() {
  ImGui::SetCurrentContext(ctx_);
  // As the window does between frames; the glyphs' texture places change.
  if (glyph_loader().prepare_frame()) glyphs_.reset();
  items_.clear();
  ImGui::NewFrame();
  if (draw_) draw_();
  ImGui::Render();
  ImGui::GetIO().DeltaTime = kFrameSeconds;
  scan_texts();
}

void UiHarness::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

void UiHarness::settle() {
  // With the trickling input queue ImGui takes at most one change of each kind
  // per frame; a handful of frames drains anything the driver queues.
  for (int i = 0; i < 16; ++i) {
    frame();
    if (ctx_->InputEventsQueue.Size == 0) return;
  }
  ADD_FAILURE() << "ImGui input queue did not drain";
}

const UiItem* UiHarness::find(std::string_view label) const {
  for (const UiItem& item : items_) {
    if (label_matches(item, label)) return &item;
  }
  return nullptr;
}

std::vector<const UiItem*> UiHarness::find_all(std::string_view label) const {
  std::vector<const UiItem*> out;
  for (const UiItem& item : items_) {
    if (label_matches(item, label)) out.push_back(&item);
  }
  return out;
}

const UiItem* UiHarness::find_id(ImGuiID id) const {
  for (const UiItem& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const UiItem* UiHarness::find_str_id(std::string_view str_id) const {
  for (const UiItem& item : items_) {
    if (ImHashStr(str_id.data(), str_id.size(), item.seed) == item.id) return &item;
  }
  return nullptr;
}

std::vector<const UiItem*> UiHarness::find_all_str_id(std::string_view str_id) const {
  std::vector<const UiItem*> out;
  for (const UiItem& item : items_) {
    if (ImHashStr(str_id.data(), str_id.size(), item.seed) == item.id) out.push_back(&item);
  }
  return out;
}

const UiText* UiHarness::find_text(std::string_view part) const {
  for (const UiText& text : texts_) {
    if (text.text.find(part) != std::string::npos) return &text;
  }
  return nullptr;
}

bool UiHarness::filled_with(const ImRect& rect, ImU32 colour) const {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return false;
  // Shapes are drawn with the atlas's white pixel; glyphs never are.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  ImRect area = rect;
  area.Expand(1.0f);  // corners lie on the edge, and Contains leaves out the far edges
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == colour && v.uv.x == white.x && v.uv.y == white.y && area.Contains(v.pos)) return true;
    }
  }
  return false;
}

std::string UiHarness::dump() const {
  std::string out;
  for (const UiText& text : texts_) {
    out += text.text;
    out += '\n';
  }
  return out;
}

bool UiHarness::click(std::string_view label) {
  if (items_.empty()) frame();
  const UiItem* item = find(label);
  if (item == nullptr) {
    ADD_FAILURE() << "no item labelled \"" << label << "\" in the last frame";
    return false;
  }
  click_at(item->centre());
  return true;
}

bool UiHarness::click_id(ImGuiID id) {
  if (items_.empty()) frame();
  const UiItem* item = find_id(id);
  if (item == nullptr) {
    ADD_FAILURE() << "no item with ID " << id << " in the last frame";
    return false;
  }
  click_at(item->centre());
  return true;
}

bool UiHarness::click_str_id(std::string_view str_id) {
  if (items_.empty()) frame();
  const UiItem* item = find_str_id(str_id);
  if (item == nullptr) {
    ADD_FAILURE() << "no item with ID string \"" << str_id << "\" in the last frame";
    return false;
  }
  click_at(item->centre());
  return true;
}

void UiHarness::move_mouse(ImVec2 pos) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
  settle();
}

void UiHarness::click_at(ImVec2 pos) {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  // Let more than the double-click time pass, so that two clicks in a row on
  // the same spot stay two single clicks.
  io.DeltaTime = io.MouseDoubleClickTime + 0.05f;
  settle();
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  settle();
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
  settle();
  // A window that the click opened (a combo's list, a popup) is laid out
  // unseen in its first frame; one more frame draws it in full.
  frame();
}

void UiHarness::wheel_at(ImVec2 pos, float lines_down) {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  settle();
  io.AddMouseWheelEvent(0.0f, -lines_down);
  settle();
}

void UiHarness::type_text(std::string_view utf8) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
  settle();
}

void UiHarness::press_key(ImGuiKey key, ImGuiKeyChord mods) {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiKey mod_keys[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super};
  for (ImGuiKey mod : mod_keys) {
    if (mods & mod) io.AddKeyEvent(mod, true);
  }
  io.AddKeyEvent(key, true);
  settle();
  io.AddKeyEvent(key, false);
  for (ImGuiKey mod : mod_keys) {
    if (mods & mod) io.AddKeyEvent(mod, false);
  }
  settle();
}

// Rebuilds the texts of the frame from its draw lists. ImFont::RenderText emits
// each visible glyph as one quad (4 vertices, indices a, a+1, a+2, a, a+2, a+3)
// whose texture rectangle is the glyph's; blanks emit nothing but advance the
// pen, so a gap of whole blank advances between two glyphs of one run is read
// back as blanks.
void UiHarness::scan_texts() {
  texts_.clear();
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  // Two labels side by side can stand whole blanks apart by chance; glyphs of
  // different items are never one run.
  const auto same_items = [this](ImVec2 a, ImVec2 b) {
    for (const UiItem& item : items_) {
      if (item.label.empty() || item.is_window) continue;
      if (item.rect.Contains(a) != item.rect.Contains(b)) return false;
    }
    return true;
  };
  if (!glyphs_) glyphs_ = std::make_unique<GlyphTable>(GlyphTable{glyph_table(*ImGui::GetIO().Fonts)});
  const auto& table = glyphs_->table;

  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    UiText* run = nullptr;
    float run_pen_y = 0;
    float run_next_x = 0;  // where the pen stands after the run's last glyph
    float run_scale = 1;
    ImVec2 run_last_centre;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      const unsigned count = cmd.ElemCount;
      for (unsigned k = 0; k + 6 <= count;) {
        const unsigned a = idx[k] + cmd.VtxOffset;
        const bool quad = idx[k + 1] + cmd.VtxOffset == a + 1 && idx[k + 2] + cmd.VtxOffset == a + 2 &&
                          idx[k + 3] + cmd.VtxOffset == a && idx[k + 4] + cmd.VtxOffset == a + 2 &&
                          idx[k + 5] + cmd.VtxOffset == a + 3;
        if (!quad || a + 3 >= static_cast<unsigned>(list->VtxBuffer.Size)) {
          k += 3;
          continue;
        }
        const ImDrawVert& v0 = list->VtxBuffer[a];
        const ImDrawVert& v2 = list->VtxBuffer[a + 2];
        const auto found = table.find(GlyphKey{bits(v0.uv.x), bits(v0.uv.y), bits(v2.uv.x), bits(v2.uv.y)});
        if (found == table.end()) {
          k += 3;
          continue;
        }
        k += 6;
        // Scissored away entirely: not on screen.
        if (v2.pos.x <= cmd.ClipRect.x || v0.pos.x >= cmd.ClipRect.z || v2.pos.y <= cmd.ClipRect.y ||
            v0.pos.y >= cmd.ClipRect.w) {
          continue;
        }
        const ImFont* font = found->second.font;
        const ImFontGlyph* glyph = found->second.glyph;
        const float glyph_w = glyph->X1 - glyph->X0;
        const float scale = glyph_w > 0 ? (v2.pos.x - v0.pos.x) / glyph_w : 1.0f;
        const float pen_x = v0.pos.x - glyph->X0 * scale;
        const float pen_y = v0.pos.y - glyph->Y0 * scale;
        const ImVec2 quad_centre((v0.pos.x + v2.pos.x) / 2, (v0.pos.y + v2.pos.y) / 2);

        bool joined = false;
        if (run != nullptr && run->font == font && run->colour == v0.col &&
            std::fabs(pen_y - run_pen_y) < 0.01f && std::fabs(scale - run_scale) < 0.001f) {
          const float gap = pen_x - run_next_x;
          if (std::fabs(gap) < 0.05f) {
            joined = true;
          } else if (const ImFontGlyph* blank = font->FindGlyphNoFallback(' ');
                     blank != nullptr && gap > 0 && blank->AdvanceX > 0 &&
                     same_items(run_last_centre, quad_centre)) {
            const float blanks = std::round(gap / (blank->AdvanceX * scale));
            if (blanks >= 1 && blanks <= 8 && std::fabs(gap - blanks * blank->AdvanceX * scale) < 0.05f) {
              run->text.append(static_cast<std::size_t>(blanks), ' ');
              joined = true;
            }
          }
        }
        if (!joined) {
          texts_.push_back(UiText{"", v0.col, ImVec2(pen_x, pen_y), font});
          run = &texts_.back();
          run_pen_y = pen_y;
          run_scale = scale;
        }
        append_utf8(run->text, glyph->Codepoint);
        run_next_x = pen_x + glyph->AdvanceX * scale;
        run_last_centre = quad_centre;
      }
    }
  }
}

// ---------------------------------------------------------------------------

std::filesystem::path TempConfigHome::config_json() const {
  return base() / "tavrin" / "Tavrin" / "config" / "config.json";
}

namespace {

class QuietPoller : public platform::DevicePoller {
 public:
  platform::DeviceState poll() override { return {}; }
};

class QuietSynthesizer : public platform::InputSynthesizer {
 public:
  // Away from the fail-safe corner and from FakeWindowHost's window.
  std::optional<platform::ScreenPoint> pointer_position() override { return platform::ScreenPoint{900, 900}; }
  bool move_to(platform::ScreenPoint) override { return true; }
  bool mouse_button(platform::PointerButton, platform::Direction) override { return true; }
  bool key(platform::KeyStroke, platform::Direction) override { return true; }
  bool wheel(std::int32_t) override { return true; }
};

}  // namespace

platform::DevicePollerFactory quiet_poller_factory() {
  return [] { return std::make_unique<QuietPoller>(); };
}

platform::InputSynthesizerFactory quiet_synthesizer_factory() {
  return [] { return std::make_unique<QuietSynthesizer>(); };
}

AppHarness::AppHarness(AppOptions options) {
  if (options.config_json) {
    std::filesystem::create_directories(home.config_json().parent_path());
    std::ofstream(home.config_json(), std::ios::binary) << *options.config_json;
  }
  app = std::make_unique<Application>(
      host, ui.fonts(),
      SystemAccess{std::move(options.make_synthesizer), std::move(options.make_poller),
                   std::move(options.make_window_finder)});
  if (options.manual_clock) {
    app->clock = [this] { return clock.now; };
    app->last_save = clock.now;
  }
  ui.set_draw([this] { app->update(); });
}

void AppHarness::frame(std::chrono::milliseconds step) {
  clock.advance(step);
  ui.frame();
}

}  // namespace tavrin::test
