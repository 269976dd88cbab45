#pragma once
// Shared by UI tests: a fresh engine with a 200x100 screen, and UI objects made in one call.
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_node.h"

namespace engine {

class UITest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetScreenSize(200, 100);
  }
  void TearDown() override {
    EngineLoop::Reset();
    CanvasUpdateRegistry::Clear();
    EngineTest::TearDown();
  }

  // A scene object with a rect node, under `parent` (local values kept) when given.
  static RectNode* MakeRect(const std::string& name, Node* parent = nullptr, Vector2 size = {100, 100}) {
    auto* so = SceneObject::Create(name, RectNode::StaticType());
    auto* r = static_cast<RectNode*>(so->node());
    if (parent) r->SetParent(parent, false);
    r->SetSizeDelta(size);
    return r;
  }

  static Canvas* MakeCanvas(const std::string& name = "Canvas",
                            Canvas::RenderMode mode = Canvas::RenderMode::ScreenSpaceOverlay) {
    RectNode* r = MakeRect(name);
    auto* c = r->sceneObject()->AddComponent<Canvas>();
    c->SetRenderMode(mode);
    return c;
  }

  template <typename G>
  static G* MakeGraphic(const std::string& name, Node* parent, Vector2 size = {100, 100}) {
    return MakeRect(name, parent, size)->sceneObject()->template AddComponent<G>();
  }

  // A texture of one colour (bytes), rows from the bottom.
  static std::shared_ptr<Texture2D> SolidTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    auto t = std::make_shared<Texture2D>(w, h);
    for (int i = 0; i < w * h; ++i) {
      t->pixels[i * 4] = r, t->pixels[i * 4 + 1] = g, t->pixels[i * 4 + 2] = b, t->pixels[i * 4 + 3] = a;
    }
    return t;
  }

  static void Rebuild() { CanvasUpdateRegistry::PerformUpdate(); }

  // The mesh the graphic's canvas renderer draws after a rebuild.
  static const Mesh* MeshOf(const Graphic* g) {
    auto* cr = g->canvasRenderer();
    return cr ? cr->drawnMesh() : nullptr;
  }
};

}  // namespace engine
