// What the glyphs of other scripts cost and when: the window's own atlas as the
// first frame needs it, then, between two frames, the first text of each script
// (finding a face, reading it, rebuilding the atlas) and one more letter of a
// face already merged (the rebuild alone). Medians of `runs` rounds, each on a
// fresh atlas. No window or X server needed.
// Usage: glyph_bench [runs (default 5)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imgui.h"
#include "window/ui_fonts.h"

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Sample {
  const char* script;
  const char* first;  // the first text shown
  const char* more;   // one more letter of the same face
};
constexpr Sample kSamples[] = {
    {"Hebrew", "שלום", "ע"},   {"Arabic", "مرحبا", "ك"}, {"Chinese", "日本語", "中"},
    {"Korean", "한국어", "글"}, {"Thai", "ไทย", "ก"},     {"Devanagari", "हिन्दी", "क"},
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> atlas;
  std::vector<std::vector<double>> first(std::size(kSamples));
  std::vector<std::vector<double>> more(std::size(kSamples));
  std::vector<std::size_t> faces(std::size(kSamples));
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
      ImGuiContext* context = ImGui::CreateContext();
      auto start = Steady::now();
      const tavrin::UiFonts fonts = tavrin::load_ui_fonts(1.0F);
      ImGui::GetIO().Fonts->Build();
      atlas.push_back(ms_since(start));
      {
        tavrin::GlyphLoader loader(*ImGui::GetIO().Fonts);
        loader.request(fonts.body, kSamples[i].first);
        start = Steady::now();
        loader.prepare_frame();
        first[i].push_back(ms_since(start));
        loader.request(fonts.body, kSamples[i].more);
        start = Steady::now();
        loader.prepare_frame();
        more[i].push_back(ms_since(start));
        faces[i] = loader.faces().size();
      }
      ImGui::DestroyContext(context);
    }
  }
  std::printf("window's atlas, built for the first frame: %.1f ms\n", median(atlas));
  std::printf("%-11s %13s %13s %6s\n", "script", "first text", "one more", "faces");
  for (std::size_t i = 0; i < std::size(kSamples); ++i) {
    std::printf("%-11s %10.1f ms %10.1f ms %6zu\n", kSamples[i].script, median(first[i]), median(more[i]),
                faces[i]);
  }
  return 0;
}
