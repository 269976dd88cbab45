// Layout and mesh rebuild of a screen of 500 UI objects, 200 of them texts (Chinese and Latin
// mixed), per frame (CanvasUpdateRegistry::PerformUpdate: layout, graphics, draw order):
//   OneTextChanges   one text gets a new string each frame: what a label counting up costs
//   EverythingChanges every text gets a new string and every image is marked for rebuild
// The screen: 20 panels in a grid, each a vertical layout group of 25 children (15 images and 10
// texts, the texts wrapped to the panel's width); the strings alternate between two already seen,
// so the atlas holds their glyphs and both variants measure layout and meshes, not rasterizing.
// Target: the frame where one text changes at least 20 times cheaper than the full one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"

namespace {

using namespace engine;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const kStrings[] = {"正在读取游戏配置", "Level 12 战士", "背包 Bag 商店 Shop", "任务完成 Quest done",
                                "Gold 1,024 金币", "设置 Settings"};

struct Screen {
  std::vector<Text*> texts;
  std::vector<Image*> images;
  std::shared_ptr<Font> font;

  explicit Screen(benchmark::State& state) {
    EngineLoop::Reset();
    CanvasUpdateRegistry::Clear();
    Application::SetScreenSize(1334, 750);
    std::string error;
    font = Font::FromFile(kFontPath, &error);
    if (!font) {
      state.SkipWithError("the font package fonts-wqy-microhei is not installed");
      return;
    }
    auto* root = SceneObject::Create("Canvas", RectNode::StaticType());
    root->AddComponent<Canvas>();
    for (int p = 0; p < 20; ++p) {
      auto* panel = SceneObject::Create("Panel", RectNode::StaticType());
      auto* pr = static_cast<RectNode*>(panel->node());
      pr->SetParent(root->node(), false);
      pr->SetSizeDelta({260, 700});
      pr->SetAnchoredPosition({float(p % 5) * 266 - 532, float(p / 5) * 10});
      auto* group = panel->AddComponent<VerticalLayoutGroup>();
      group->SetSpacing(2);
      group->SetChildControlWidth(true);
      group->SetChildForceExpandWidth(true);
      for (int c = 0; c < 25; ++c) {
        const bool isText = c % 5 < 2;
        auto* so = SceneObject::Create(isText ? "Text" : "Image", RectNode::StaticType());
        auto* r = static_cast<RectNode*>(so->node());
        r->SetParent(pr, false);
        r->SetSizeDelta({260, 26});
        if (isText) {
          auto* t = so->AddComponent<Text>();
          t->SetFont(font);
          t->SetFontSize(18);
          t->SetText(kStrings[texts.size() % 6]);
          texts.push_back(t);
        } else {
          auto* i = so->AddComponent<Image>();
          i->SetColor({0.2f, 0.3f, 0.4f, 1});
          images.push_back(i);
        }
      }
    }
    CanvasUpdateRegistry::PerformUpdate();
    // Every text once with each string it will get, so that the glyphs are in the atlas.
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) texts[i]->SetText(kStrings[(i + 1 + size_t(round)) % 6]);
      CanvasUpdateRegistry::PerformUpdate();
    }
  }
  ~Screen() {
    EngineLoop::Reset();
    CanvasUpdateRegistry::Clear();
  }
};

void OneTextChanges(benchmark::State& state) {
  Screen s(state);
  if (s.texts.empty()) return;
  int64_t frame = 0;
  for (auto _ : state) {
    s.texts[100]->SetText(kStrings[1 + (frame++ & 1)]);
    CanvasUpdateRegistry::PerformUpdate();
  }
  state.counters["objects"] = double(s.texts.size() + s.images.size());
}
BENCHMARK(OneTextChanges)->Unit(benchmark::kMicrosecond);

void EverythingChanges(benchmark::State& state) {
  Screen s(state);
  if (s.texts.empty()) return;
  int64_t frame = 0;
  for (auto _ : state) {
    const size_t shift = 1 + size_t(frame++ & 1);
    for (size_t i = 0; i < s.texts.size(); ++i) s.texts[i]->SetText(kStrings[(i + shift) % 6]);
    for (Image* img : s.images) img->SetAllDirty();
    CanvasUpdateRegistry::PerformUpdate();
  }
  state.counters["objects"] = double(s.texts.size() + s.images.size());
}
BENCHMARK(EverythingChanges)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
