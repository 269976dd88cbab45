#pragma once
// Images: a sprite drawn into the rectangle (simple, sliced by the sprite's border, tiled, or
// filled a fraction of the way), and raw images: any texture with a uv rectangle.
#include <memory>

#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout/layout_element.h"

namespace engine {

// In a layout an image prefers its sprite's size in canvas units (a sliced or tiled one the size
// of its borders), and takes no spare room unless a layout element says so.
class Image : public Graphic, public ILayoutElement {
  ORVAN_TYPE(Image)
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  // Fill origins, by method: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1; Radial90
  // BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3; Radial180 and Radial360 Bottom 0, Left 1,
  // Top 2, Right 3.
  enum class OriginHorizontal { Left = 0, Right = 1 };
  enum class OriginVertical { Bottom = 0, Top = 1 };
  enum class Origin90 { BottomLeft = 0, TopLeft = 1, TopRight = 2, BottomRight = 3 };
  enum class Origin180 { Bottom = 0, Left = 1, Top = 2, Right = 3 };
  enum class Origin360 { Bottom = 0, Right = 1, Top = 2, Left = 3 };

  std::shared_ptr<Sprite> sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Sprite> s);
  Type type() const { return type_; }
  void SetType(Type t);
  bool preserveAspect() const { return preserveAspect_; }
  void SetPreserveAspect(bool p);
  bool fillCenter() const { return fillCenter_; }
  void SetFillCenter(bool f);
  FillMethod fillMethod() const { return fillMethod_; }
  void SetFillMethod(FillMethod m);
  float fillAmount() const { return fillAmount_; }
  void SetFillAmount(float v);  // clamped to 0..1
  bool fillClockwise() const { return fillClockwise_; }
  void SetFillClockwise(bool c);
  int fillOrigin() const { return fillOrigin_; }
  void SetFillOrigin(int o);
  // A screen point hits only where the sprite's alpha is at least this (0: the whole rectangle).
  float alphaHitTestMinimumThreshold = 0;
  float pixelsPerUnitMultiplier = 1;

  std::shared_ptr<Texture> mainTexture() const override;
  bool Raycast(Vector2 screenPoint, const Camera* eventCamera) const override;
  // Sizes the rectangle to the sprite's pixels (divided by the canvas's pixels per unit ratio).
  void SetNativeSize() override;
  bool hasBorder() const;
  float pixelsPerUnit() const;

  float minWidth() const override { return 0; }
  float preferredWidth() const override;
  float flexibleWidth() const override { return -1; }
  float minHeight() const override { return 0; }
  float preferredHeight() const override;
  float flexibleHeight() const override { return -1; }
  int layoutPriority() const override { return 0; }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  Vector4 OuterUV() const;  // the sprite's rectangle in uvs: xmin, ymin, xmax, ymax
  Rect DrawingRect() const;  // the rectangle, shrunk to the sprite's aspect when preserved
  Vector4 AdjustedBorders(Rect r) const;
  std::shared_ptr<Sprite> sprite_;
  Type type_ = Type::Simple;
  bool preserveAspect_ = false;
  bool fillCenter_ = true;
  FillMethod fillMethod_ = FillMethod::Radial360;
  float fillAmount_ = 1;
  bool fillClockwise_ = true;
  int fillOrigin_ = 0;
};

class RawImage : public Graphic {
  ORVAN_TYPE(RawImage)
 public:
  std::shared_ptr<Texture> texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture> t);
  Rect uvRect() const { return uvRect_; }
  void SetUVRect(Rect r);

  std::shared_ptr<Texture> mainTexture() const override;
  void SetNativeSize() override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::shared_ptr<Texture> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

}  // namespace engine
