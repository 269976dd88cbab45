/*
 * Turns a sprite or a plain texture into canvas vertices, and answers whether a screen point hits
 * the sprite's visible pixels. Setters store a value and mark the graphic dirty; the canvas
 * rebuild then calls OnPopulateMesh, which emits plain quads or, for radial fills, polygons
 * clipped from the unit square. Those polygons are fractions of a quad, so positions and uvs are
 * cut alike. Raycast maps the other way, from a point to a sprite pixel, with its own arithmetic
 * for each type, so a change to how a type lays out its sprite needs a matching change there.
 * Sprite pixels become canvas units by dividing by pixelsPerUnit.
 */
#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/field_types.h"

namespace engine {

ORVAN_DEFINE_TYPE(Image, Graphic, "Engine.UI.Image", [](auto& t) {
  // Registered with the setters, which compare, clamp and mark dirty, rather than with the private
  // fields.
  t.Property("sprite", &Image::sprite, &Image::SetSprite);
  t.Property("type", &Image::type, &Image::SetType);
  t.Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect);
  t.Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter);
  t.Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod);
  t.Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount);
  t.Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise);
  t.Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin);
  // Raycast reads the threshold at each call and no vertex depends on it, so it needs no setter to
  // mark anything dirty.
  t.Field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold);
  t.Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier);
})
ORVAN_DEFINE_TYPE(RawImage, Graphic, "Engine.UI.RawImage", [](auto& t) {
  t.Property("texture", &RawImage::texture, &RawImage::SetTexture);
  t.Property("uvRect", &RawImage::uvRect, &RawImage::SetUVRect);
})

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  // Compared by pointer: setting the same sprite again marks nothing dirty, even if its border or
  // rectangle was edited in between.
  if (s == sprite_) return;
  sprite_ = std::move(s);
  // The sprite decides the uvs, the texture and the preferred size, so marking the vertices alone
  // would not be enough.
  SetAllDirty();
}

void Image::SetType(Type t) { SetVerticesDirtyIfChanged(type_, t); }
void Image::SetPreserveAspect(bool p) { SetVerticesDirtyIfChanged(preserveAspect_, p); }
void Image::SetFillCenter(bool f) { SetVerticesDirtyIfChanged(fillCenter_, f); }
// Clamped before the comparison, so setting 7 on an image already at 1 causes no rebuild.
void Image::SetFillAmount(float v) { SetVerticesDirtyIfChanged(fillAmount_, std::clamp(v, 0.0f, 1.0f)); }
void Image::SetFillClockwise(bool c) { SetVerticesDirtyIfChanged(fillClockwise_, c); }
void Image::SetFillOrigin(int o) { SetVerticesDirtyIfChanged(fillOrigin_, o); }

void Image::SetFillMethod(FillMethod m) { SetVerticesDirtyIfChanged(fillMethod_, m); }

std::shared_ptr<Texture> Image::mainTexture() const { return sprite_ ? sprite_->texture : nullptr; }

bool Image::hasBorder() const {
  return sprite_ && (sprite_->border.x > 0 || sprite_->border.y > 0 || sprite_->border.z > 0 || sprite_->border.w > 0);
}

// Sprite pixels per canvas unit; outside a canvas the reference is 100, which gives 1. With a
// canvas reference of 50 the result is 100 / 50 = 2, so a 32-pixel sprite is 16 units wide. A
// larger multiplier makes borders and tiles smaller.
float Image::pixelsPerUnit() const {
  float ref = 100;
  if (Canvas* c = canvas()) ref = c->referencePixelsPerUnit;
  return (100 / ref) * pixelsPerUnitMultiplier;
}

void Image::SetNativeSize() {
  RectNode* r = rectNode();
  if (!sprite_ || !r) return;
  float ppu = pixelsPerUnit();
  // The anchors are brought together first, because a size delta is the actual size only when they
  // coincide; with stretched anchors it would be added to the parent's extent.
  r->SetAnchorMax(r->anchorMin());
  r->SetSizeDelta({sprite_->rect.width / ppu, sprite_->rect.height / ppu});
  SetAllDirty();
}

namespace {

struct Quad {
  Vector2 p0, p1;    // positions: lower left, upper right
  Vector2 uv0, uv1;  // uvs at those corners
};

Vector2 Lerp2(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }

// Appends after the vertices already there, so calls can follow each other. The order is lower
// left, upper left, upper right, lower right, and both triangles turn clockwise like the polygons
// of AddSweep.
void AddQuad(VertexHelper& vh, Vector2 p0, Vector2 p1, Vector2 uv0, Vector2 uv1, Color c) {
  int s = vh.currentVertCount();
  vh.AddVert({p0.x, p0.y, 0}, c, {uv0.x, uv0.y});
  vh.AddVert({p0.x, p1.y, 0}, c, {uv0.x, uv1.y});
  vh.AddVert({p1.x, p1.y, 0}, c, {uv1.x, uv1.y});
  vh.AddVert({p1.x, p0.y, 0}, c, {uv1.x, uv0.y});
  vh.AddTriangle(s, s + 1, s + 2);
  vh.AddTriangle(s + 2, s + 3, s);
}

// A convex polygon in the unit square (fractions of the quad), fanned into triangles with
// positions and uvs interpolated from the quad.
void AddPolygon(VertexHelper& vh, const std::vector<Vector2>& poly, const Quad& q, Color c) {
  // Clipping can leave nothing, or only a point or an edge, which has no area to draw.
  if (poly.size() < 3) return;
  int s = vh.currentVertCount();
  for (Vector2 f : poly) {
    Vector2 p = Lerp2(q.p0, q.p1, f), uv = Lerp2(q.uv0, q.uv1, f);
    vh.AddVert({p.x, p.y, 0}, c, uv);
  }
  // Each triangle shares vertex s, so n vertices give n - 2 triangles; this covers the polygon
  // correctly only while it is convex.
  for (int i = 1; i + 1 < static_cast<int>(poly.size()); ++i) vh.AddTriangle(s, s + i, s + i + 1);
}

// Positive when b lies counter-clockwise of a; ClipHalfPlane uses the sign to tell the two sides
// of a line apart.
float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// Keeps the part of the polygon where Cross(dir, p - c) * side >= 0 (Sutherland-Hodgman).
std::vector<Vector2> ClipHalfPlane(const std::vector<Vector2>& in, Vector2 c, Vector2 dir, float side) {
  std::vector<Vector2> out;
  auto d = [&](Vector2 p) { return Cross(dir, p - c) * side; };
  // Walks the edges including the one from the last point back to the first. Points on the line
  // count as inside, and an empty input gives an empty output.
  for (size_t i = 0; i < in.size(); ++i) {
    Vector2 a = in[i], b = in[(i + 1) % in.size()];
    float da = d(a), db = d(b);
    if (da >= 0) out.push_back(a);
    if ((da >= 0) != (db >= 0)) {
      // The signs differ here, so the divisor is never zero. With da = 1 and db = -3, t is 0.25:
      // the crossing lies a quarter of the way from a to b.
      float t = da / (da - db);
      out.push_back(a + (b - a) * t);
    }
  }
  return out;
}

// Degrees run counter-clockwise from the right: 0 points right, 90 up.
Vector2 Dir(float deg) {
  float r = deg * 3.14159265358979f / 180;
  return {std::cos(r), std::sin(r)};
}

// The part of the unit square swept from angle `from` by `sweep` degrees (negative: clockwise)
// around `center`, in pieces of at most 90 degrees so that each wedge is convex.
void AddSweep(VertexHelper& vh, const Quad& q, Color c, Vector2 center, float from, float sweep) {
  const std::vector<Vector2> square{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // Puts the two ends in ascending order, so a clockwise sweep becomes the same kind of range:
  // from 90 by -45 is 45 to 90.
  float lo = sweep >= 0 ? from : from + sweep, hi = sweep >= 0 ? from + sweep : from;
  // The small margin keeps float rounding from adding a sliver after the last full piece.
  for (float a = lo; a < hi - 1e-4f; a += 90) {
    float b = std::min(a + 90, hi);
    // Keeps what is counter-clockwise of the starting ray, then what is clockwise of the ending
    // ray. Two half planes meet in a convex area, so one pair could not describe a sweep beyond
    // 180 degrees.
    auto poly = ClipHalfPlane(square, center, Dir(a), 1);
    poly = ClipHalfPlane(poly, center, Dir(b), -1);
    AddPolygon(vh, poly, q, c);
  }
}

}  // namespace

// Falls back to the whole 0..1 range when there is no texture size to divide by. A rectangle {16,
// 0, 32, 32} in a 64 x 32 texture gives {0.25, 0, 0.75, 1}.
Vector4 Image::OuterUV() const {
  if (!sprite_ || !sprite_->texture || sprite_->texture->width <= 0 || sprite_->texture->height <= 0)
    return {0, 0, 1, 1};
  float tw = static_cast<float>(sprite_->texture->width), th = static_cast<float>(sprite_->texture->height);
  Rect r = sprite_->rect;
  return {r.x / tw, r.y / th, (r.x + r.width) / tw, (r.y + r.height) / th};
}

Rect Image::DrawingRect() const {
  Rect r = GetPixelAdjustedRect();
  if (!preserveAspect_ || !sprite_ || sprite_->rect.width <= 0 || sprite_->rect.height <= 0 || r.width <= 0 ||
      r.height <= 0)
    return r;
  // shrink the longer side around the pivot so the sprite keeps its aspect
  float spriteRatio = sprite_->rect.width / sprite_->rect.height, rectRatio = r.width / r.height;
  Vector2 pivot = rectNode() ? rectNode()->pivot() : Vector2{0.5f, 0.5f};
  if (spriteRatio > rectRatio) {
    float h = r.width / spriteRatio;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    // A square sprite in a 100 x 50 rectangle becomes 50 wide; the spare 50 is split by the pivot,
    // so pivot x 0 keeps the left edge and 0.5 moves it by 25.
    float w = r.height * spriteRatio;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

Vector4 Image::AdjustedBorders(Rect r) const {
  // the sprite's border in canvas units, scaled down together when the rectangle is too small
  float ppu = pixelsPerUnit();
  Vector4 b = sprite_ ? sprite_->border : Vector4{};
  b = {b.x / ppu, b.y / ppu, b.z / ppu, b.w / ppu};
  float w = std::fabs(r.width), h = std::fabs(r.height);
  if (b.x + b.z > w && b.x + b.z > 0) {
    // Borders of 10 and 10 in a width of 10 get k = 0.5 and become 5 each, leaving no middle.
    // Width and height are scaled independently.
    float k = w / (b.x + b.z);
    b.x *= k, b.z *= k;
  }
  if (b.y + b.w > h && b.y + b.w > 0) {
    float k = h / (b.y + b.w);
    b.y *= k, b.w *= k;
  }
  return b;
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  Color c = color();
  Vector4 uv = OuterUV();
  // Cases with nothing to slice or repeat are drawn as one quad. Past this point sprite_ is set,
  // and a tiled image also has a texture, which the code below relies on.
  if (!sprite_ || type_ == Type::Simple || (type_ == Type::Sliced && !hasBorder()) ||
      (type_ == Type::Tiled && !sprite_->texture)) {
    Rect r = DrawingRect();
    AddQuad(vh, {r.x, r.y}, {r.x + r.width, r.y + r.height}, {uv.x, uv.y}, {uv.z, uv.w}, c);
    return;
  }
  Rect r = GetPixelAdjustedRect();
  if (type_ == Type::Sliced) {
    Vector4 b = AdjustedBorders(r);
    float tw = static_cast<float>(sprite_->texture ? sprite_->texture->width : 1);
    float th = static_cast<float>(sprite_->texture ? sprite_->texture->height : 1);
    Vector4 sb = sprite_->border;
    // Four grid lines for each axis bound the nine cells. Positions use the adjusted borders in
    // canvas units, while the uvs below use the sprite's own border in pixels, so a shrunk border
    // still shows its whole artwork.
    float xs[4] = {r.x, r.x + b.x, r.x + r.width - b.z, r.x + r.width};
    float ys[4] = {r.y, r.y + b.y, r.y + r.height - b.w, r.y + r.height};
    float us[4] = {uv.x, uv.x + sb.x / tw, uv.z - sb.z / tw, uv.z};
    float vs[4] = {uv.y, uv.y + sb.y / th, uv.w - sb.w / th, uv.w};
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (!fillCenter_ && x == 1 && y == 1) continue;
        // Missing borders and a middle squeezed to nothing would give empty quads.
        if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
        AddQuad(vh, {xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, c);
      }
    }
    return;
  }
  if (type_ == Type::Tiled) {
    // whole sprites from the lower left corner; the last row and column are cut, their uvs too
    float ppu = pixelsPerUnit();
    float tileW = sprite_->rect.width / ppu, tileH = sprite_->rect.height / ppu;
    // Keeps the divisions below from dividing by zero or giving negative counts.
    if (tileW <= 0 || tileH <= 0 || r.width <= 0 || r.height <= 0) return;
    constexpr long kMaxTiles = 16250;  // 65000 vertices
    long nx = static_cast<long>(std::ceil(r.width / tileW)), ny = static_cast<long>(std::ceil(r.height / tileH));
    if (nx * ny > kMaxTiles) {
      // Enlarges the tiles rather than leaving part of the rectangle bare: 65000 tiles give k = 2,
      // so each tile doubles in both directions and about a quarter as many are needed.
      float k = std::sqrt(static_cast<float>(nx * ny) / kMaxTiles);
      tileW *= k, tileH *= k;
      nx = static_cast<long>(std::ceil(r.width / tileW)), ny = static_cast<long>(std::ceil(r.height / tileH));
    }
    for (long iy = 0; iy < ny; ++iy) {
      for (long ix = 0; ix < nx; ++ix) {
        float x0 = r.x + ix * tileW, y0 = r.y + iy * tileH;
        float x1 = std::min(x0 + tileW, r.x + r.width), y1 = std::min(y0 + tileH, r.y + r.height);
        // The share of the tile that fits. With 40-unit tiles across 100 units the third column is
        // 20 wide, so fu is 0.5 and the sprite is cut, not squeezed.
        float fu = (x1 - x0) / tileW, fv = (y1 - y0) / tileH;
        AddQuad(vh, {x0, y0}, {x1, y1}, {uv.x, uv.y}, {uv.x + (uv.z - uv.x) * fu, uv.y + (uv.w - uv.y) * fv}, c);
      }
    }
    return;
  }
  // filled
  if (fillAmount_ <= 0) return;
  // Unlike sliced and tiled images, a filled one honours the preserved aspect.
  r = DrawingRect();
  Quad q{{r.x, r.y}, {r.x + r.width, r.y + r.height}, {uv.x, uv.y}, {uv.z, uv.w}};
  float a = fillAmount_;
  switch (fillMethod_) {
    case FillMethod::Horizontal:
    case FillMethod::Vertical: {
      bool horizontal = fillMethod_ == FillMethod::Horizontal;
      bool fromEnd = fillOrigin_ == 1;  // right or top
      Vector2 f0{0, 0}, f1{1, 1};
      // The references choose the axis to cut; the other keeps its full 0..1. An amount of 0.25
      // from the end gives 0.75..1, and the same fractions cut the uvs.
      float& lo = horizontal ? f0.x : f0.y;
      float& hi = horizontal ? f1.x : f1.y;
      if (fromEnd)
        lo = 1 - a;
      else
        hi = a;
      AddQuad(vh, Lerp2(q.p0, q.p1, f0), Lerp2(q.p0, q.p1, f1), Lerp2(q.uv0, q.uv1, f0), Lerp2(q.uv0, q.uv1, f1), c);
      return;
    }
    case FillMethod::Radial90: {
      // the corner of the origin; its quadrant starts at these angles (counter-clockwise)
      static const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      static const float starts[4] = {0, 270, 180, 90};
      // The origin is a free integer shared by all methods, so it is clamped before it indexes the
      // tables.
      int o = std::clamp(fillOrigin_, 0, 3);
      // Clockwise starts at the far end of the quadrant and sweeps back. From the lower left at
      // 0.5 that is 90 down to 45, the triangle above the diagonal. Angles are taken in the unit
      // square, so 45 degrees follows the diagonal of any rectangle.
      float from = fillClockwise_ ? starts[o] + 90 : starts[o];
      AddSweep(vh, q, c, corners[o], from, (fillClockwise_ ? -90 : 90) * a);
      return;
    }
    case FillMethod::Radial180: {
      static const Vector2 centers[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
      static const float starts[4] = {0, 270, 180, 90};
      int o = std::clamp(fillOrigin_, 0, 3);
      // The centre is the middle of an edge, and the half turn covers the whole square. From the
      // bottom, clockwise at 0.25, the sweep runs from 180 to 135.
      float from = fillClockwise_ ? starts[o] + 180 : starts[o];
      AddSweep(vh, q, c, centers[o], from, (fillClockwise_ ? -180 : 180) * a);
      return;
    }
    case FillMethod::Radial360: {
      static const float starts[4] = {270, 0, 90, 180};  // bottom, right, top, left
      int o = std::clamp(fillOrigin_, 0, 3);
      // Both directions start at the same angle here, since a full turn ends where it began.
      AddSweep(vh, q, c, {0.5f, 0.5f}, starts[o], (fillClockwise_ ? -360 : 360) * a);
      return;
    }
  }
}

bool Image::Raycast(Vector2 sp, const Camera* cam) const {
  // Points the base class rejects never reach the pixel lookup.
  if (!Graphic::Raycast(sp, cam)) return false;
  if (alphaHitTestMinimumThreshold <= 0) return true;
  // Alpha is at most 1, so no pixel could reach such a threshold.
  if (alphaHitTestMinimumThreshold > 1) return false;
  auto* tex = sprite_ ? dynamic_cast<Texture2D*>(sprite_->texture.get()) : nullptr;
  if (!tex || tex->width <= 0 || tex->height <= 0 ||
      tex->pixels.size() < static_cast<size_t>(tex->width) * tex->height * 4)
    return true;  // nothing to read: the rectangle answers
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(*rectNode(), sp, cam, local)) return false;
  Rect r = type_ == Type::Sliced || type_ == Type::Tiled ? GetPixelAdjustedRect() : DrawingRect();
  if (r.width <= 0 || r.height <= 0) return false;
  // the point's place in the sprite, in pixels of the sprite's rectangle
  Vector2 px;
  float sw = sprite_->rect.width, sh = sprite_->rect.height;
  // Maps one coordinate to a distance along the sprite, in canvas units. For a 4-unit sprite with
  // borders of 1 over a length of 100, 0.5 stays 0.5, 99.5 becomes 3.5, and 50 becomes 1 + 49 / 98
  // * 2 = 2.
  auto axis = [](float v, float start, float len, float bLo, float bHi, float spriteLen) {
    // borders keep their pixels at the ends; the middle stretches
    float fromEnd = start + len - v;
    if (v - start < bLo) return v - start;
    if (fromEnd < bHi) return spriteLen - fromEnd;
    float mid = len - bLo - bHi, spriteMid = spriteLen - bLo - bHi;
    return mid > 0 ? bLo + (v - start - bLo) / mid * spriteMid : bLo;
  };
  if (type_ == Type::Sliced && hasBorder()) {
    Vector4 b = AdjustedBorders(r);
    float ppu = pixelsPerUnit();
    px.x = axis(local.x, r.x, r.width, b.x, b.z, sw / ppu) * ppu;
    px.y = axis(local.y, r.y, r.height, b.y, b.w, sh / ppu) * ppu;
  } else if (type_ == Type::Tiled) {
    float ppu = pixelsPerUnit();
    // The remainder is the place within one tile: 90 units into 40-unit tiles is 10 units into the
    // third.
    px.x = std::fmod(local.x - r.x, sw / ppu) * ppu;
    px.y = std::fmod(local.y - r.y, sh / ppu) * ppu;
  } else {
    px.x = (local.x - r.x) / r.width * sw;
    px.y = (local.y - r.y) / r.height * sh;
  }
  // A point on the far edge gives an index one past the last pixel when the sprite reaches the
  // texture's edge, so the index is held inside the texture.
  int x = std::clamp(static_cast<int>(sprite_->rect.x + px.x), 0, tex->width - 1);
  int y = std::clamp(static_cast<int>(sprite_->rect.y + px.y), 0, tex->height - 1);
  // Four bytes for each pixel, alpha last, rows of the full texture width.
  float alpha = tex->pixels[(static_cast<size_t>(y) * tex->width + x) * 4 + 3] / 255.0f;
  return alpha >= alphaHitTestMinimumThreshold;
}

void RawImage::SetTexture(std::shared_ptr<Texture> t) {
  if (t == texture_) return;
  texture_ = std::move(t);
  // The vertices depend on uvRect_ and not on the texture, so they need no rebuild.
  SetMaterialDirty();
}

void RawImage::SetUVRect(Rect r) { SetVerticesDirtyIfChanged(uvRect_, r); }

std::shared_ptr<Texture> RawImage::mainTexture() const { return texture_; }

void RawImage::SetNativeSize() {
  RectNode* r = rectNode();
  if (!texture_ || !r) return;
  r->SetAnchorMax(r->anchorMin());
  // The size of the part shown, in texture pixels: half of a 40-pixel width is 20.
  r->SetSizeDelta({texture_->width * uvRect_.width, texture_->height * uvRect_.height});
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
  Graphic::OnPopulateMesh(vh);
  for (int i = 0; i < vh.currentVertCount(); ++i) {
    UIVertex v;
    vh.PopulateUIVertex(v, i);
    // Maps the base quad's 0..1 into uvRect_: with x 0.5 and width 0.5, 0 becomes 0.5 and 1
    // becomes 1.
    v.uv0 = {uvRect_.x + v.uv0.x * uvRect_.width, uvRect_.y + v.uv0.y * uvRect_.height};
    vh.SetUIVertex(v, i);
  }
}

// Sliced and tiled images can fill any size, so they ask only for room for their borders, which is
// 0 without a border.
float Image::preferredWidth() const {
  if (!sprite_) return 0;
  if (type_ == Type::Sliced || type_ == Type::Tiled) return (sprite_->border.x + sprite_->border.z) / pixelsPerUnit();
  return sprite_->rect.width / pixelsPerUnit();
}

float Image::preferredHeight() const {
  if (!sprite_) return 0;
  if (type_ == Type::Sliced || type_ == Type::Tiled) return (sprite_->border.y + sprite_->border.w) / pixelsPerUnit();
  return sprite_->rect.height / pixelsPerUnit();
}

}  // namespace engine
