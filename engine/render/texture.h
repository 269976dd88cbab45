#pragma once
// Textures as engine objects: images (Texture2D, pixels kept in memory as RGBA8; the backend
// uploads what it draws), render textures (targets a camera or a command buffer draws into) and
// sprites over part of an image.
#include <cstdint>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/render/gpu_resources.h"

namespace engine {

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class Texture : public Object {
  ORVAN_TYPE(Texture)
 public:
  ~Texture() override;
  int width = 0, height = 0;
  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Repeat;

  // Contents (pixels, size, format) changed: the backend gets them again before the next draw.
  void MarkChanged() { ++version_; }
  uint32_t version() const { return version_; }
  GpuSlot& gpu() { return gpu_; }
  const GpuSlot& gpu() const { return gpu_; }
  bool released() const { return !handle().valid(); }

 protected:
  void DestroyNow() override;  // frees the backend copy; weak handles read as absent

 private:
  uint32_t version_ = 1;
  GpuSlot gpu_;
};

class Texture2D : public Texture {
  ORVAN_TYPE(Texture2D)
 public:
  Texture2D() = default;
  Texture2D(int w, int h) : pixels(static_cast<size_t>(w) * h * 4) {
    width = w;
    height = h;
  }
  std::vector<uint8_t> pixels;  // RGBA8, rows from the bottom
  // Pixel edits become visible to drawing.
  void Apply() { MarkChanged(); }

 protected:
  void DestroyNow() override;
};

// ARGBHalf is 16-bit float per channel; Depth is a depth-only target.
enum class RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2, RGB565 = 4, ARGB4444 = 5, RHalf = 15, R8 = 16 };
enum class TextureDimension { Tex2D = 2, Cube = 4 };
// The faces of a cube map, in OpenGL's order.
enum class CubemapFace : int8_t { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };

class RenderTexture : public Texture {
  ORVAN_TYPE(RenderTexture)
 public:
  RenderTexture() = default;
  RenderTexture(int w, int h, int depthBits = 24, RenderTextureFormat f = RenderTextureFormat::ARGB32);
  int depth = 24;  // bits of the depth buffer: 0, 16 or 24
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  // Cube: six square faces of width x width; a camera draws into one (Camera::targetFace) and a
  // shader samples it as a samplerCube.
  TextureDimension dimension = TextureDimension::Tex2D;
  bool isTemporary() const { return temporary_; }

  // A temporary target of this size and format: one released earlier and unused this frame when
  // there is one, else a new one. Give it back with ReleaseTemporary; what is not asked for again
  // for a few frames is destroyed.
  static RenderTexture* GetTemporary(int w, int h, int depthBits = 0,
                                     RenderTextureFormat f = RenderTextureFormat::ARGB32);
  static void ReleaseTemporary(RenderTexture* rt);
  // Render layer, once per frame: destroys temporaries released and not reused for a while.
  static void CollectTemporaries(long frame);
  static size_t temporaryCount();  // alive, in use or free
  static void DestroyAllTemporaries();

 private:
  bool temporary_ = false;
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
