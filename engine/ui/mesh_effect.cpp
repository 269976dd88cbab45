/*
 * Turns a graphic's finished mesh into a plain triangle list, lets an effect rewrite that list and
 * puts it back. The shared step is ApplyShadow, which puts a tinted, shifted copy at the front of
 * the list; a shadow runs it once and an outline four times. Changed settings, enabling and
 * disabling ask the graphic for new vertices.
 */
#include "engine/ui/mesh_effect.h"

#include <algorithm>

#include "engine/ui/graphic.h"

namespace engine {

ORVAN_DEFINE_TYPE(BaseMeshEffect, Behaviour, "Engine.UI.BaseMeshEffect", [](auto&) {})
ORVAN_DEFINE_TYPE(Shadow, BaseMeshEffect, "Engine.UI.Shadow", [](auto& t) {
  t.Property("effectColor", &Shadow::effectColor, &Shadow::SetEffectColor);
  t.Property("effectDistance", &Shadow::effectDistance, &Shadow::SetEffectDistance);
  t.Property("useGraphicAlpha", &Shadow::useGraphicAlpha, &Shadow::SetUseGraphicAlpha);
})
ORVAN_DEFINE_TYPE(Outline, Shadow, "Engine.UI.Outline", [](auto&) {})

Graphic* BaseMeshEffect::graphic() const { return GetComponent<Graphic>(); }

void BaseMeshEffect::Changed() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}

void BaseMeshEffect::OnEnable() { Changed(); }
void BaseMeshEffect::OnDisable() { Changed(); }

void BaseMeshEffect::ModifyMesh(VertexHelper& vh) {
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  ModifyStream(stream);
  vh.AddUIVertexTriangleStream(stream);
}

void Shadow::SetEffectDistance(Vector2 d) {
  constexpr float kMax = 600;
  // The clamped value is what gets compared, so setting 700 while 600 is stored changes nothing
  // and causes no rebuild.
  SetIfChanged(effectDistance_, Vector2{std::clamp(d.x, -kMax, kMax), std::clamp(d.y, -kMax, kMax)});
}

void Shadow::ApplyShadow(std::vector<UIVertex>& stream, size_t start, size_t end, float x, float y) const {
  // the copies go first so that the graphic draws over them
  std::vector<UIVertex> copy(stream.begin() + start, stream.begin() + end);
  for (auto& v : copy) {
    v.position.x += x;
    v.position.y += y;
    float a = effectColor_.a;
    // An effect alpha of 0.5 over a vertex alpha of 0.5 gives 0.25, so the copy fades with its
    // graphic.
    if (useGraphicAlpha_) a *= v.color.a;
    v.color = {effectColor_.r, effectColor_.g, effectColor_.b, a};
  }
  stream.insert(stream.begin(), copy.begin(), copy.end());
}

void Shadow::ModifyStream(std::vector<UIVertex>& stream) {
  ApplyShadow(stream, 0, stream.size(), effectDistance_.x, effectDistance_.y);
}

void Outline::ModifyStream(std::vector<UIVertex>& stream) {
  // Read before the loop because the stream grows by n on each pass: 6 vertices end as 30.
  size_t n = stream.size();
  Vector2 d = effectDistance();
  // each copy goes in front; the original stays the last n vertices
  for (auto [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
    ApplyShadow(stream, stream.size() - n, stream.size(), d.x * sx, d.y * sy);
}

}  // namespace engine
