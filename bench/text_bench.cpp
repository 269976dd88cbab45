// Text generation in glyphs per second, against FreeType's own glyph loading of the same text
// (FT_Load_Char with rendering, once per character: the cost of a generator that caches nothing).
// The text is a paragraph of mixed Chinese and Latin at 20 pixels in a 400-unit wide rectangle,
// wrapped; the font is the demo's default font (WenQuanYi Micro Hei).
//   FreeTypeLoadAndRender  FT_Load_Char(FT_LOAD_RENDER) for every character
//   GenerateCold           the generator with an empty atlas: every glyph rasterized and packed
//   GenerateWarm           the generator laying out again with the glyphs already in the atlas
//                          (what a changed text costs once its characters have been seen)
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "engine/ui/glyph_atlas.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/text_generator.h"

namespace {

using namespace engine;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

const std::string& Paragraph() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 4; ++i)
      t += "正在读取游戏配置，请稍候。Loading the game configuration, please wait... "
           "正在加载游戏资源 (resources 42%) 背包 商店 任务 设置 Quests, Shop and Settings. ";
    return t;
  }();
  return text;
}

std::shared_ptr<Font> BenchFont(benchmark::State& state) {
  static std::shared_ptr<Font> font = [] {
    std::string error;
    return Font::FromFile(kFontPath, &error);
  }();
  if (!font) state.SkipWithError("the font package fonts-wqy-microhei is not installed");
  return font;
}

TextGenerationSettings Settings(std::shared_ptr<Font> font) {
  TextGenerationSettings s;
  s.font = std::move(font);
  s.fontSize = 20;
  s.generationExtents = {400, 2000};
  return s;
}

void FreeTypeLoadAndRender(benchmark::State& state) {
  auto font = BenchFont(state);
  if (!font) return;
  auto face = static_cast<FT_Face>(font->face());
  FT_Set_Pixel_Sizes(face, 0, 20);
  const std::u32string chars = DecodeUtf8(Paragraph());
  for (auto _ : state)
    for (char32_t c : chars) benchmark::DoNotOptimize(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chars.size()));
  state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * double(chars.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(FreeTypeLoadAndRender)->Unit(benchmark::kMicrosecond);

void GenerateCold(benchmark::State& state) {
  auto font = BenchFont(state);
  if (!font) return;
  TextGenerator g;
  const auto s = Settings(font);
  const size_t n = CharacterCount(Paragraph());
  for (auto _ : state) {
    state.PauseTiming();
    GlyphAtlas::Shared().Reset();
    g.Invalidate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(g.Populate(Paragraph(), s));
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(GenerateCold)->Unit(benchmark::kMicrosecond);

void GenerateWarm(benchmark::State& state) {
  auto font = BenchFont(state);
  if (!font) return;
  TextGenerator g;
  const auto s = Settings(font);
  const size_t n = CharacterCount(Paragraph());
  g.Populate(Paragraph(), s);
  for (auto _ : state) {
    g.Invalidate();
    benchmark::DoNotOptimize(g.Populate(Paragraph(), s));
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(GenerateWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
