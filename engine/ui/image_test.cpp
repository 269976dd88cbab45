// Images' and raw images' vertices (simple, preserved aspect, sliced, tiled, filled each way),
// their native size, and hit tests against the sprite's alpha.
#include "engine/ui/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/ui/testing/ui_test_support.h"

namespace engine {
namespace {

// Gives each test a fresh canvas with one 100 x 50 image on it. Its rectangle runs from (-50, -25)
// to (50, 25) in the node's space, and the expected positions below start from that. Tests change
// the image, rebuild, and fetch the mesh again before reading it.
class ImageTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    canvas = MakeCanvas();
    image = MakeGraphic<Image>("image", canvas->node(), {100, 50});
  }

  // The drawn triangles' total area, and the centre of the drawn area, in the node's space.
  static std::pair<float, Vector2> AreaAndCentre(const Mesh& m) {
    float area = 0;
    Vector2 c;
    auto tri = m.triangles();
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
      Vector3 a = m.vertices[tri[i]], b = m.vertices[tri[i + 1]], d = m.vertices[tri[i + 2]];
      // Half the cross product of two edges; the absolute value makes the area independent of
      // winding.
      float ar = std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
      area += ar;
      // Sums each triangle's centroid weighted by its area, so that dividing by the total gives
      // the centre of the whole shape.
      c = c + Vector2{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3} * ar;
    }
    // An empty mesh has no area to divide by and reports its centre as the untouched start value.
    return {area, area > 0 ? c / area : c};
  }

  // Starts beyond any expected position, so the first vertex replaces it.
  static float MinX(const Mesh& m) {
    float v = 1e9f;
    for (auto& p : m.vertices) v = std::min(v, p.x);
    return v;
  }
  static float MaxX(const Mesh& m) {
    float v = -1e9f;
    for (auto& p : m.vertices) v = std::max(v, p.x);
    return v;
  }

  Canvas* canvas = nullptr;
  Image* image = nullptr;
};

TEST_F(ImageTest, ASimpleImageDrawsItsSpritesPartOfTheTextureOverTheRectangle) {
  auto tex = SolidTexture(64, 32, 255, 255, 255);
  // The middle half of the texture: 16 / 64 = 0.25 to 48 / 64 = 0.75 across, and the full height.
  image->SetSprite(Sprite::Create(tex, {16, 0, 32, 32}));
  image->SetColor({1, 0, 0, 0.5f});
  Rebuild();
  const Mesh* m = MeshOf(image);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->vertexCount(), 4);
  // Vertex 0 is the lower left corner and vertex 2 the upper right, in the order the quad is
  // written.
  EXPECT_EQ(m->vertices[0], (Vector3{-50, -25, 0}));
  EXPECT_EQ(m->vertices[2], (Vector3{50, 25, 0}));
  EXPECT_EQ(m->uv[0], (Vector2{0.25f, 0}));
  EXPECT_EQ(m->uv[2], (Vector2{0.75f, 1}));
  EXPECT_EQ(m->colors[1], (Color{1, 0, 0, 0.5f}));
  EXPECT_EQ(m->triangles().size(), 6u);
  EXPECT_EQ(image->canvasRenderer()->propertyBlock()->FindTexture(ShaderIds::PropertyToID("_MainTex")), tex.get());

  // the square sprite in a 2:1 rectangle keeps its aspect around the pivot
  image->SetPreserveAspect(true);
  // With the pivot on the left edge the rectangle spans x 0..100. The square sprite takes the
  // height of 50 as its width and stays against the pivot, so it covers 0..50.
  image->rectNode()->SetPivot({0, 0.5f});
  Rebuild();
  m = MeshOf(image);
  EXPECT_FLOAT_EQ(MinX(*m), 0);
  EXPECT_FLOAT_EQ(MaxX(*m), 50);
  EXPECT_FLOAT_EQ(m->vertices[1].y, 25);
}

TEST_F(ImageTest, ASlicedImageKeepsTheSpritesBordersAndStretchesItsMiddle) {
  auto tex = SolidTexture(30, 30, 255, 255, 255);
  auto sprite = Sprite::Create(tex, {0, 0, 30, 30});
  // Left, bottom, right, top in pixels. The sides differ from top and bottom so that a mix-up of
  // the axes would show.
  sprite->border = {10, 5, 10, 5};
  image->SetSprite(sprite);
  image->SetType(Image::Type::Sliced);
  image->rectNode()->SetSizeDelta({100, 60});
  Rebuild();
  const Mesh* m = MeshOf(image);
  ASSERT_EQ(m->vertexCount(), 36);  // nine quads
  std::set<float> xs, ys, us, vs;
  for (int i = 0; i < m->vertexCount(); ++i) {
    xs.insert(m->vertices[i].x), ys.insert(m->vertices[i].y);
    // Rounded to steps of 1/300, because uvs that should be equal may differ in their last bits
    // and would count as separate set entries.
    us.insert(std::round(m->uv[i].x * 300) / 300), vs.insert(std::round(m->uv[i].y * 300) / 300);
  }
  // Four distinct values on each axis are the grid lines of the nine quads: the borders keep their
  // 10 and 5 units while the middle takes the rest.
  EXPECT_EQ(xs, (std::set<float>{-50, -40, 40, 50}));
  EXPECT_EQ(ys, (std::set<float>{-30, -25, 25, 30}));
  EXPECT_EQ(us, (std::set<float>{0, 100 / 300.0f, 200 / 300.0f, 1}));
  EXPECT_EQ(vs, (std::set<float>{0, std::round(300 / 6.0f) / 300, std::round(1500 / 6.0f) / 300, 1}));

  image->SetFillCenter(false);
  Rebuild();
  // One quad of four vertices fewer than the 36 above.
  EXPECT_EQ(MeshOf(image)->vertexCount(), 32);

  // narrower than its borders: both shrink in proportion, nothing folds over
  image->rectNode()->SetSizeDelta({10, 60});
  Rebuild();
  xs.clear();
  for (auto& p : MeshOf(image)->vertices) xs.insert(p.x);
  // Borders of 10 + 10 in a width of 10 are halved to 5 each, so they meet at 0 and the middle
  // column is left out.
  EXPECT_EQ(xs, (std::set<float>{-5, 0, 5}));

  // without a border a sliced image is a simple one
  image->SetSprite(Sprite::Create(tex, {0, 0, 30, 30}));
  Rebuild();
  EXPECT_EQ(MeshOf(image)->vertexCount(), 4);
}

TEST_F(ImageTest, ATiledImageRepeatsTheSpriteAndCutsTheLastTiles) {
  image->SetSprite(Sprite::Create(SolidTexture(40, 40, 255, 255, 255), {0, 0, 40, 40}));
  image->SetType(Image::Type::Tiled);
  Rebuild();  // 100 x 50 of 40 x 40 tiles: 3 by 2, the last column half a tile, the top row a quarter
  const Mesh* m = MeshOf(image);
  ASSERT_EQ(m->vertexCount(), 24);
  // Equal to the rectangle's own area, so the cut tiles do not reach past its edges.
  EXPECT_FLOAT_EQ(AreaAndCentre(*m).first, 5000);
  float maxU = 0;
  for (auto& uv : m->uv) maxU = std::max(maxU, uv.x);
  // The uncut tiles still show the sprite to its right edge.
  EXPECT_FLOAT_EQ(maxU, 1);
  // the tile at the upper right: x 30..50, y 15..25 of the sprite's 40: uvs up to (0.5, 0.25)
  EXPECT_FLOAT_EQ(m->uv[22].x, 0.5f);
  // Tiles are written row by row, so the sixth owns vertices 20 to 23 and number 22 is its upper
  // right corner.
  EXPECT_FLOAT_EQ(m->uv[22].y, 0.25f);
}

TEST_F(ImageTest, AFilledImageDrawsItsFractionFromTheOrigin) {
  image->SetSprite(Sprite::Create(SolidTexture(8, 8, 255, 255, 255), {0, 0, 8, 8}));
  image->SetType(Image::Type::Filled);
  image->rectNode()->SetSizeDelta({100, 100});
  struct Case {
    const char* what;
    Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    float area;     // of the 100 x 100
    Vector2 centre;  // of the drawn area, relative to the rectangle's centre
  };
  using M = Image::FillMethod;
  // A radial 90 fill of one half is a triangle over half the square. Clockwise from the lower left
  // its corners are (0, 0), (0, 100) and (100, 100), with centroid (33.3, 66.7); subtracting 50
  // makes that relative to the centre.
  const float third = 100.0f / 3;
  // Area shows how much is drawn and the centre shows where, so a wrong origin or direction fails
  // even when the amount is right. The quotients spell out triangle centroids as the mean of three
  // corners, less 50.
  const Case cases[] = {
      {"horizontal from the left", M::Horizontal, 0, true, 0.25f, 2500, {-37.5f, 0}},
      {"horizontal from the right", M::Horizontal, 1, true, 0.25f, 2500, {37.5f, 0}},
      {"vertical from the top", M::Vertical, 1, true, 0.5f, 5000, {0, 25}},
      {"radial 90 from the lower left, clockwise", M::Radial90, 0, true, 0.5f, 5000, {third - 50, 2 * third - 50}},
      {"radial 90 from the lower left, counter-clockwise", M::Radial90, 0, false, 0.5f, 5000,
       {2 * third - 50, third - 50}},
      {"radial 90 full", M::Radial90, 2, true, 1, 10000, {0, 0}},
      {"radial 180 from the bottom, a quarter", M::Radial180, 0, true, 0.25f, 1250,
       {(50 + 0 + 0) / 3.0f - 50, (0 + 0 + 50) / 3.0f - 50}},
      {"radial 180 from the top, half", M::Radial180, 2, true, 0.5f, 5000, {25, 0}},
      {"radial 360 from the bottom, an eighth", M::Radial360, 0, true, 0.125f, 1250,
       {(50 + 50 + 0) / 3.0f - 50, (50 + 0 + 0) / 3.0f - 50}},
      {"radial 360 from the bottom, a quarter clockwise", M::Radial360, 0, true, 0.25f, 2500, {-25, -25}},
      {"radial 360 from the right, half counter-clockwise", M::Radial360, 1, false, 0.5f, 5000, {0, 25}},
      {"radial 360 full", M::Radial360, 3, true, 1, 10000, {0, 0}},
      {"nothing", M::Radial360, 0, true, 0, 0, {0, 0}},
  };
  // Every case sets all four fill values, so none depends on the one before it.
  for (const Case& c : cases) {
    image->SetFillMethod(c.method);
    image->SetFillOrigin(c.origin);
    image->SetFillClockwise(c.clockwise);
    image->SetFillAmount(c.amount);
    Rebuild();
    auto [area, centre] = AreaAndCentre(*MeshOf(image));
    EXPECT_NEAR(area, c.area, 0.5f) << c.what;
    EXPECT_NEAR(centre.x, c.centre.x, 0.05f) << c.what;
    EXPECT_NEAR(centre.y, c.centre.y, 0.05f) << c.what;
    // uvs follow the positions: a uv is the vertex's fraction of the rectangle
    const Mesh* m = MeshOf(image);
    for (int i = 0; i < m->vertexCount(); ++i) {
      // The sprite is the whole texture and the square runs from -50 to 50, so a vertex at x = -25
      // must have u = 0.25. A fill that squeezed the sprite instead of cutting it would fail here.
      EXPECT_NEAR(m->uv[i].x, (m->vertices[i].x + 50) / 100, 1e-4) << c.what;
      EXPECT_NEAR(m->uv[i].y, (m->vertices[i].y + 50) / 100, 1e-4) << c.what;
    }
  }
  // Out-of-range amounts are stored as the nearest limit.
  image->SetFillAmount(7);
  EXPECT_EQ(image->fillAmount(), 1);
  image->SetFillAmount(-1);
  EXPECT_EQ(image->fillAmount(), 0);
}

TEST_F(ImageTest, NativeSizeIsTheSpritesPixelsOverTheCanvasesPixelsPerUnit) {
  image->SetSprite(Sprite::Create(SolidTexture(64, 64, 0, 0, 0), {0, 0, 32, 16}));
  // Stretched anchors first, to show that the native size also brings them together instead of
  // adding to the canvas's size.
  image->rectNode()->SetAnchorMin({0, 0});
  image->rectNode()->SetAnchorMax({1, 1});
  image->SetNativeSize();
  EXPECT_EQ(image->rectNode()->anchorMax(), (Vector2{0, 0}));
  EXPECT_NEAR(image->rectNode()->rect().width, 32, 1e-4);
  EXPECT_NEAR(image->rectNode()->rect().height, 16, 1e-4);
  canvas->referencePixelsPerUnit = 50;
  image->SetNativeSize();
  // A reference of 50 makes two sprite pixels per unit, so 32 pixels become 16 units.
  EXPECT_NEAR(image->rectNode()->rect().width, 16, 1e-4);

  auto* raw = MakeGraphic<RawImage>("raw", canvas->node());
  raw->SetTexture(SolidTexture(40, 20, 0, 0, 0));
  raw->SetUVRect({0.5f, 0, 0.5f, 1});
  raw->SetNativeSize();
  // The uv rectangle shows half of the 40-pixel width.
  EXPECT_NEAR(raw->rectNode()->rect().width, 20, 1e-4);
  Rebuild();
  const Mesh* m = MeshOf(raw);
  ASSERT_EQ(m->vertexCount(), 4);
  // The quad's corner uvs 0 and 1 are mapped into the right half of the texture, 0.5 to 1.
  EXPECT_EQ(m->uv[0], (Vector2{0.5f, 0}));
  EXPECT_EQ(m->uv[2], (Vector2{1, 1}));
}

TEST_F(ImageTest, TheAlphaThresholdLetsOnlyOpaqueEnoughPixelsOfTheSpriteBeHit) {
  // left half of the texture transparent, right half opaque; the sprite is the whole texture
  auto tex = SolidTexture(4, 2, 255, 255, 255);
  // Clears the alpha byte, the last of each pixel's four, in the two left columns.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) tex->pixels[(y * 4 + x) * 4 + 3] = 0;
  image->SetSprite(Sprite::Create(tex, {0, 0, 4, 2}));
  Rebuild();
  // the image spans screen x 50..150, y 25..75
  Vector2 left{60, 50}, right{140, 50}, outside{160, 50};
  // The threshold is still 0, so the transparent half counts as a hit.
  EXPECT_TRUE(image->Raycast(left, nullptr));
  image->alphaHitTestMinimumThreshold = 0.5f;
  // x = 60 is a tenth of the way across, 0.4 of 4 pixels, so it reads transparent column 0; x =
  // 140 gives 3.6 and reads opaque column 3.
  EXPECT_FALSE(image->Raycast(left, nullptr));
  EXPECT_TRUE(image->Raycast(right, nullptr));
  EXPECT_FALSE(image->Raycast(outside, nullptr));

  // sliced: a 1-pixel opaque border stays at the rectangle's edge however wide it is
  auto frame = SolidTexture(4, 4, 255, 255, 255);
  // Clears the inner 2 x 2 pixels, leaving an opaque frame one pixel wide.
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) frame->pixels[(y * 4 + x) * 4 + 3] = 0;
  auto s = Sprite::Create(frame, {0, 0, 4, 4});
  s->border = {1, 1, 1, 1};
  image->SetSprite(s);
  image->SetType(Image::Type::Sliced);
  EXPECT_TRUE(image->Raycast({50.5f, 50}, nullptr));
  // Two units in is already past the 1-unit border: 1 + 1 / 98 * 2 is about 1.02, transparent
  // column 1. Plain stretching would give 0.08 and hit the frame.
  EXPECT_FALSE(image->Raycast({52, 50}, nullptr));
  EXPECT_FALSE(image->Raycast({100, 50}, nullptr));
  // Half a unit from the right and top edges maps to 3.5 on both axes, the opaque corner pixel.
  EXPECT_TRUE(image->Raycast({149.5f, 74.5f}, nullptr));

  image->SetEnabled(false);
  EXPECT_FALSE(image->Raycast(right, nullptr));
}

}  // namespace
}  // namespace engine
