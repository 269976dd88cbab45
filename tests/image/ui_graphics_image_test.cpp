// UI images, effects, materials, masks, a scroll view and a layout group drawn by the OpenGL
// backend headless and compared with reference PNGs in testdata/
// (engine/render/backend/opengl/testing/gl_screen_test.h).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/application.h"
#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/mask.h"
#include "engine/ui/mesh_effect.h"
#include "engine/ui/rect_mask_2d.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/scroll_rect.h"

namespace engine {
namespace {

// A 240 x 160 screen, dark blue behind an overlay canvas. Boxes are placed by their screen
// rectangle (origin bottom left), as children keep their parent's bottom left corner.
class UIGraphicsImageTest : public GlScreenTest {
 protected:
  UIGraphicsImageTest() : GlScreenTest(240, 160, std::string(ORVAN_SOURCE_DIR) + "/tests/image/testdata") {}
  void SetUp() override {
    GlScreenTest::SetUp();
    if (!gl_) return;
    auto* cam = SceneObject::Create("Main")->AddComponent<Camera>();
    cam->clearFlags = Camera::ClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.12f, 0.2f, 1};
    canvas_ = SceneObject::Create("Canvas", RectNode::StaticType())->AddComponent<Canvas>();
  }
  void TearDown() override {
    CanvasUpdateRegistry::Clear();
    GlScreenTest::TearDown();
  }

  // A rect node over screen pixels [x, x + w) x [y, y + h), under `parent` (the canvas when null).
  RectNode* Box(const char* name, float x, float y, float w, float h, RectNode* parent = nullptr) {
    auto* r = static_cast<RectNode*>(SceneObject::Create(name, RectNode::StaticType())->node());
    r->SetParent(parent ? static_cast<Node*>(parent) : canvas_->node(), false);
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta({w, h});
    Vector2 origin{0, 0};
    for (RectNode* p = parent; p && !p->GetComponent<Canvas>();
         p = p->parent() ? static_cast<RectNode*>(p->parent()) : nullptr)
      origin = origin + p->anchoredPosition();
    r->SetAnchoredPosition(Vector2{x, y} - origin);
    return r;
  }
  Image* ImageAt(const char* name, float x, float y, float w, float h, std::shared_ptr<Sprite> sprite = nullptr,
                 Color color = Color::white(), RectNode* parent = nullptr) {
    auto* img = Box(name, x, y, w, h, parent)->sceneObject()->AddComponent<Image>();
    if (sprite) img->SetSprite(std::move(sprite));
    img->SetColor(color);
    return img;
  }

  static std::shared_ptr<Sprite> SpriteOf(std::shared_ptr<Texture2D> t, Vector4 border = {}) {
    t->filterMode = FilterMode::Point;
    auto s = Sprite::Create(t, {0, 0, float(t->width), float(t->height)});
    s->border = border;
    return s;
  }
  // 16 x 16: a 4-pixel frame, light with red corners, around a dark centre; sliced by 4 on each side.
  static std::shared_ptr<Sprite> Frame() {
    auto t = std::make_shared<Texture2D>(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        bool edgeX = x < 4 || x >= 12, edgeY = y < 4 || y >= 12;
        uint8_t* p = &t->pixels[(y * 16 + x) * 4];
        if (edgeX && edgeY) p[0] = 230, p[1] = 60, p[2] = 60;
        else if (edgeX || edgeY) p[0] = 220, p[1] = 220, p[2] = 200;
        else p[0] = 60, p[1] = 90, p[2] = 140;
        p[3] = 255;
      }
    return SpriteOf(t, {4, 4, 4, 4});
  }
  // 32 x 32: a left-to-right gradient from orange to green, blue towards the top.
  static std::shared_ptr<Sprite> Gradient() {
    auto t = std::make_shared<Texture2D>(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* p = &t->pixels[(y * 32 + x) * 4];
        p[0] = uint8_t(240 - x * 6), p[1] = uint8_t(120 + x * 4), p[2] = uint8_t(y * 7), p[3] = 255;
      }
    return SpriteOf(t);
  }
  // 32 x 32: an opaque white disc, transparent around it.
  static std::shared_ptr<Sprite> Disc() {
    auto t = std::make_shared<Texture2D>(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        float dx = x + 0.5f - 16, dy = y + 0.5f - 16;
        uint8_t* p = &t->pixels[(y * 32 + x) * 4];
        p[0] = p[1] = p[2] = 255;
        p[3] = dx * dx + dy * dy <= 15.5f * 15.5f ? 255 : 0;
      }
    return SpriteOf(t);
  }
  // Stripes to clip: a grid of coloured cells filling the rectangle.
  void Cells(RectNode* parent, float x, float y, int columns, int rows, float cell) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        Color col{0.3f + 0.6f * float(c) / float(columns), 0.8f - 0.5f * float(r) / float(rows), 0.4f, 1};
        ImageAt("cell", x + c * cell, y + r * cell, cell - 2, cell - 2, nullptr, col, parent);
      }
  }

  Canvas* canvas_ = nullptr;
};

// Top row: simple, simple with kept aspect, sliced (corners kept, edges and centre stretched) and
// sliced without its centre. Bottom row: filled horizontally 60% from the left, vertically 40%
// from the top, radial 90 half way from the bottom left, radial 180 70% from the bottom and radial
// 360 30% anticlockwise from the top.
TEST_F(UIGraphicsImageTest, ImageKindsSimpleSlicedAndFilled) {
  auto frame = Frame();
  ImageAt("simple", 8, 90, 48, 60, frame);
  ImageAt("aspect", 64, 90, 48, 60, Gradient())->SetPreserveAspect(true);
  ImageAt("sliced", 120, 90, 60, 60, frame)->SetType(Image::Type::Sliced);
  auto* hollow = ImageAt("hollow", 188, 90, 44, 60, frame);
  hollow->SetType(Image::Type::Sliced);
  hollow->SetFillCenter(false);

  struct Fill {
    Image::FillMethod method;
    int origin;
    float amount;
    bool clockwise;
  } fills[] = {
      {Image::FillMethod::Horizontal, 0, 0.6f, true}, {Image::FillMethod::Vertical, 1, 0.4f, true},
      {Image::FillMethod::Radial90, 0, 0.5f, true},   {Image::FillMethod::Radial180, 0, 0.7f, true},
      {Image::FillMethod::Radial360, 2, 0.3f, false},
  };
  float x = 8;
  for (const Fill& f : fills) {
    auto* img = ImageAt("fill", x, 20, 40, 40, Gradient());
    img->SetType(Image::Type::Filled);
    img->SetFillMethod(f.method);
    img->SetFillOrigin(f.origin);
    img->SetFillAmount(f.amount);
    img->SetFillClockwise(f.clockwise);
    x += 46;
  }
  ExpectScreen("ui_image_kinds");
}

// Left: an image with a black shadow down and right, one with a yellow outline. Middle: the
// gradient in colour and through the grey material (the "UI/Gray" shader, as the grey UI
// material names it). Right: a horizontal layout group spacing five images of three widths.
TEST_F(UIGraphicsImageTest, EffectsGreyMaterialAndLayoutGroup) {
  auto* shadowed = ImageAt("shadowed", 12, 96, 48, 48, Frame());
  auto* shadow = shadowed->sceneObject()->AddComponent<Shadow>();
  shadow->SetEffectDistance({5, -5});
  shadow->SetEffectColor({0, 0, 0, 0.8f});
  auto* outlined = ImageAt("outlined", 12, 20, 48, 48, Frame());
  auto* outline = outlined->sceneObject()->AddComponent<Outline>();
  outline->SetEffectDistance({3, 3});
  outline->SetEffectColor({1, 0.9f, 0.1f, 1});

  ImageAt("colour", 80, 96, 48, 48, Gradient());
  auto grey = std::make_shared<Material>(BuiltinShaders::Find("UI/Gray"));
  ImageAt("grey", 80, 20, 48, 48, Gradient())->SetMaterial(grey);

  RectNode* row = Box("row", 140, 40, 92, 80);
  auto* bar = row->sceneObject()->AddComponent<Image>();
  bar->SetColor({0.25f, 0.25f, 0.3f, 1});
  auto* group = row->sceneObject()->AddComponent<HorizontalLayoutGroup>();
  group->SetPadding({4, 4, 6, 6});
  group->SetSpacing(3);
  group->SetChildAlignment(TextAnchor::MiddleCenter);
  group->SetChildControlWidth(false);
  group->SetChildControlHeight(false);
  group->SetChildForceExpandWidth(false);
  group->SetChildForceExpandHeight(false);
  float widths[] = {10, 20, 14, 20, 10};
  for (int i = 0; i < 5; ++i)
    ImageAt("cell", 0, 0, widths[i], 20.0f + 10 * i, nullptr, {0.9f, 0.4f + 0.1f * i, 0.3f, 1}, row);
  ExpectScreen("ui_effects_grey_layout");
}

// Left: a disc-shaped stencil mask (shown) over a grid of cells, which show only inside the disc;
// within it a second, hidden rectangular mask whose cells show only where both overlap; a yellow
// bar under the disc drawn after the inner mask, whole across the inner mask's edge (the inner
// mask took its shape out of the stencil again); after the disc a white image no mask clips. Right: a rect mask clipping a grid, and a nested one
// whose cells show only in the overlap of both rectangles.
TEST_F(UIGraphicsImageTest, StencilAndRectMasksClipTheirChildren) {
  Image* disc = ImageAt("disc", 10, 30, 100, 100, Disc(), {0.2f, 0.2f, 0.25f, 1});
  disc->sceneObject()->AddComponent<Mask>();
  RectNode* discNode = disc->rectNode();
  Cells(discNode, 0, 0, 6, 4, 20);  // ends at y 80: the disc's top stays bare
  Image* inner = ImageAt("inner", 70, 50, 60, 40, nullptr, Color::white(), discNode);
  inner->sceneObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  Cells(inner->rectNode(), 60, 40, 4, 3, 20);
  // under the disc only, after the inner mask: whole across the inner mask's top edge
  ImageAt("late", 40, 84, 60, 4, nullptr, {1, 0.9f, 0.2f, 1}, discNode);
  ImageAt("after", 90, 10, 30, 30, nullptr, {1, 1, 1, 0.9f});

  RectNode* clip = Box("clip", 140, 20, 90, 80);
  clip->sceneObject()->AddComponent<RectMask2D>();
  Cells(clip, 130, 10, 6, 4, 20);
  RectNode* nested = Box("nested", 190, 70, 48, 70, clip);
  nested->sceneObject()->AddComponent<RectMask2D>();
  ImageAt("tall", 200, 60, 20, 90, nullptr, {0.95f, 0.95f, 0.2f, 1}, nested);
  ExpectScreen("ui_masks");
}

// A scroll view whose viewport carries a hidden mask graphic, as scroll views are made: a
// vertical list of ten rows scrolled 40% of the way down shows a row cut at the top and one cut
// at the bottom, nothing outside the viewport.
TEST_F(UIGraphicsImageTest, ScrollViewScrolledPartWayClipsItsContent) {
  RectNode* view = Box("scroll", 40, 20, 160, 120);
  view->sceneObject()->AddComponent<Image>()->SetColor({0.2f, 0.2f, 0.2f, 1});
  Image* port = ImageAt("viewport", 50, 30, 140, 100, nullptr, Color::white(), view);
  port->sceneObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  RectNode* content = Box("content", 50, 30, 140, 100, port->rectNode());
  content->SetAnchorMin({0, 1});
  content->SetAnchorMax({1, 1});
  content->SetPivot({0, 1});
  content->SetSizeDelta({0, 10 * 28 + 4});
  content->SetAnchoredPosition({0, 0});
  auto* list = content->sceneObject()->AddComponent<VerticalLayoutGroup>();
  list->SetPadding({4, 4, 4, 0});
  list->SetSpacing(4);
  list->SetChildControlWidth(true);
  list->SetChildControlHeight(false);
  list->SetChildForceExpandWidth(true);
  list->SetChildForceExpandHeight(false);
  for (int i = 0; i < 10; ++i)
    ImageAt("row", 0, 0, 100, 24, nullptr, {0.3f + 0.07f * i, 0.5f, 0.9f - 0.07f * i, 1}, content);
  auto* scroll = view->sceneObject()->AddComponent<ScrollRect>();
  scroll->content = Ref<RectNode>(content);
  scroll->viewport = Ref<RectNode>(port->rectNode());
  scroll->horizontal = false;
  Canvas::ForceUpdateCanvases();
  scroll->SetVerticalNormalizedPosition(0.6f);
  ExpectScreen("ui_scroll_view");
}

// The same masks on a canvas drawn by a perspective camera, which clears the stencil for its own
// frame: the disc mask with its cells on the left, the rect mask with its cells on the right.
TEST_F(UIGraphicsImageTest, MasksOnACameraCanvas) {
  auto* cam = SceneObject::Find("Main")->GetComponent<Camera>();
  canvas_->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas_->worldCamera = Ref<Camera>(cam);
  canvas_->planeDistance = 50;
  Image* disc = ImageAt("disc", 10, 30, 100, 100, Disc(), {0.2f, 0.2f, 0.25f, 1});
  disc->sceneObject()->AddComponent<Mask>();
  Cells(disc->rectNode(), 0, 0, 6, 4, 20);
  RectNode* clip = Box("clip", 140, 20, 90, 80);
  clip->sceneObject()->AddComponent<RectMask2D>();
  Cells(clip, 130, 10, 6, 4, 20);
  ExpectScreen("ui_masks_camera");
}

}  // namespace
}  // namespace engine
