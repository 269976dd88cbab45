#include "engine/ui/image.h"

#include <algorithm>

#include "engine/core/field_types.h"

namespace engine {

ORVAN_DEFINE_TYPE(Image, Graphic, "Engine.UI.Image", [](auto& t) {
  t.Property("sprite", &Image::sprite, &Image::SetSprite);
  t.Property("type", &Image::type, &Image::SetType);
  t.Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect);
  t.Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter);
  t.Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod);
  t.Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount);
  t.Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise);
  t.Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin);
  t.Field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold);
  t.Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier);
})
ORVAN_DEFINE_TYPE(RawImage, Graphic, "Engine.UI.RawImage", [](auto& t) {
  t.Property("texture", &RawImage::texture, &RawImage::SetTexture);
  t.Property("uvRect", &RawImage::uvRect, &RawImage::SetUVRect);
})

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  if (s == sprite_) return;
  sprite_ = std::move(s);
  SetAllDirty();
}

void Image::SetType(Type t) {
  if (t == type_) return;
  type_ = t;
  SetVerticesDirty();
}

void Image::SetPreserveAspect(bool p) {
  if (p == preserveAspect_) return;
  preserveAspect_ = p;
  SetVerticesDirty();
}

void Image::SetFillCenter(bool f) {
  if (f == fillCenter_) return;
  fillCenter_ = f;
  SetVerticesDirty();
}

void Image::SetFillMethod(FillMethod m) {
  if (m == fillMethod_) return;
  fillMethod_ = m;
  fillOrigin_ = 0;
  SetVerticesDirty();
}

void Image::SetFillAmount(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == fillAmount_) return;
  fillAmount_ = v;
  SetVerticesDirty();
}

void Image::SetFillClockwise(bool c) {
  if (c == fillClockwise_) return;
  fillClockwise_ = c;
  SetVerticesDirty();
}

void Image::SetFillOrigin(int o) {
  if (o == fillOrigin_) return;
  fillOrigin_ = o;
  SetVerticesDirty();
}

std::shared_ptr<Texture> Image::mainTexture() const { return sprite_ ? sprite_->texture : nullptr; }

bool Image::hasBorder() const {
  return sprite_ && (sprite_->border.x > 0 || sprite_->border.y > 0 || sprite_->border.z > 0 || sprite_->border.w > 0);
}

float Image::pixelsPerUnit() const {
  float ref = 100;
  if (Canvas* c = canvas()) ref = c->referencePixelsPerUnit;
  return (100 / ref) * pixelsPerUnitMultiplier;
}

void Image::SetNativeSize() {
  RectNode* r = rectNode();
  if (!sprite_ || !r) return;
  float ppu = pixelsPerUnit();
  r->SetAnchorMax(r->anchorMin());
  r->SetSizeDelta({sprite_->rect.width / ppu, sprite_->rect.height / ppu});
  SetAllDirty();
}

bool Image::Raycast(Vector2 sp, const Camera* cam) const { return Graphic::Raycast(sp, cam); }

void Image::OnPopulateMesh(VertexHelper& vh) { Graphic::OnPopulateMesh(vh); }

void RawImage::SetTexture(std::shared_ptr<Texture> t) {
  if (t == texture_) return;
  texture_ = std::move(t);
  SetMaterialDirty();
}

void RawImage::SetUVRect(Rect r) {
  if (r == uvRect_) return;
  uvRect_ = r;
  SetVerticesDirty();
}

std::shared_ptr<Texture> RawImage::mainTexture() const { return texture_; }

void RawImage::SetNativeSize() {
  RectNode* r = rectNode();
  if (!texture_ || !r) return;
  r->SetAnchorMax(r->anchorMin());
  r->SetSizeDelta({texture_->width * uvRect_.width, texture_->height * uvRect_.height});
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
  Graphic::OnPopulateMesh(vh);
  for (int i = 0; i < vh.currentVertCount(); ++i) {
    UIVertex v;
    vh.PopulateUIVertex(v, i);
    v.uv0 = {uvRect_.x + v.uv0.x * uvRect_.width, uvRect_.y + v.uv0.y * uvRect_.height};
    vh.SetUIVertex(v, i);
  }
}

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
