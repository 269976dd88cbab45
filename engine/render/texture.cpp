#include "engine/render/texture.h"

namespace engine {

ORVAN_DEFINE_TYPE(Texture2D, Object, "Engine.Texture2D", [](auto& t) {
  t.Field("width", &Texture2D::width);
  t.Field("height", &Texture2D::height);
})
ORVAN_DEFINE_TYPE(Sprite, Object, "Engine.Sprite", [](auto& t) {
  t.Field("rect", &Sprite::rect);
  t.Field("pivot", &Sprite::pivot);
  t.Field("border", &Sprite::border);
})

void Texture2D::DestroyNow() {
  pixels.clear();
  pixels.shrink_to_fit();
  Unregister();
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> tex, Rect rect, Vector2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->texture = std::move(tex);
  s->rect = rect;
  s->pivot = pivot;
  return s;
}

}  // namespace engine
