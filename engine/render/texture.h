#pragma once
// Textures and sprites as engine objects. Pixel data is kept in memory (RGBA8); the renderer
// uploads what it draws.
#include <cstdint>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

class Texture2D : public Object {
  ORVAN_TYPE(Texture2D)
 public:
  Texture2D() = default;
  Texture2D(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, rows from the bottom
  bool released() const { return !handle().valid(); }

 protected:
  void DestroyNow() override;
};

class Sprite : public Object {
  ORVAN_TYPE(Sprite)
 public:
  std::shared_ptr<Texture2D> texture;
  Rect rect;
  Vector2 pivot{0.5f, 0.5f};
  Vector4 border;  // left, bottom, right, top in pixels (sliced images)

  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> tex, Rect rect, Vector2 pivot = {0.5f, 0.5f});
};

}  // namespace engine
