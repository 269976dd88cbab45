#pragma once
// Mesh effects: components beside a graphic that rewrite its vertices after it made them. A
// shadow draws a copy of the graphic's triangles behind it, shifted and tinted; an outline draws
// four such copies, one towards each diagonal.
#include "engine/core/scene_object.h"
#include "engine/ui/ui_vertex.h"

namespace engine {

class Graphic;

class BaseMeshEffect : public Behaviour, public IMeshModifier {
  ORVAN_TYPE(BaseMeshEffect)
 public:
  Graphic* graphic() const;
  void ModifyMesh(VertexHelper& vh) override;
  // The effect on the triangle list (one vertex per index): what most effects change.
  virtual void ModifyStream(std::vector<UIVertex>& stream) { (void)stream; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // A setting changed: the graphic rebuilds its vertices.
  void Changed();
  template <typename T>
  void SetIfChanged(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }
};

class Shadow : public BaseMeshEffect {
  ORVAN_TYPE(Shadow)
 public:
  Color effectColor() const { return effectColor_; }
  void SetEffectColor(Color c) { SetIfChanged(effectColor_, c); }
  Vector2 effectDistance() const { return effectDistance_; }
  void SetEffectDistance(Vector2 d);  // each component limited to +-600
  bool useGraphicAlpha() const { return useGraphicAlpha_; }
  void SetUseGraphicAlpha(bool u) { SetIfChanged(useGraphicAlpha_, u); }

  void ModifyStream(std::vector<UIVertex>& stream) override;

 protected:
  // Puts a copy of stream[start, end), shifted by (x, y) and in the effect colour, in front.
  void ApplyShadow(std::vector<UIVertex>& stream, size_t start, size_t end, float x, float y) const;

 private:
  Color effectColor_{0, 0, 0, 0.5f};
  Vector2 effectDistance_{1, -1};
  bool useGraphicAlpha_ = true;
};

class Outline : public Shadow {
  ORVAN_TYPE(Outline)
 public:
  void ModifyStream(std::vector<UIVertex>& stream) override;
};

}  // namespace engine
