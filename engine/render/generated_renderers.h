#pragma once
// Renderers that make their own mesh: a sprite's quad, a line's and a trail's strip of quads,
// particle quads facing the camera; and the skinned mesh renderer in its bind pose. Each rebuilds
// its mesh only when what it is made from changed.
#include <memory>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace engine {

// Draws a sprite as a quad of its rect over pixelsPerUnit, around its pivot, tinted by colour;
// the sprite's texture reaches the material as "_MainTex" through the property block. Without a
// material it uses the built-in "Sprites/Default".
class SpriteRenderer : public Renderer {
  ORVAN_TYPE(SpriteRenderer)
 public:
  SpriteRenderer();
  std::shared_ptr<Sprite> sprite;
  Color color = Color::white();
  bool flipX = false, flipY = false;
  float pixelsPerUnit = 100;
  const Mesh* drawnMesh() const override;

 private:
  void Rebuild() const;
  mutable std::shared_ptr<Mesh> mesh_;
  mutable struct {
    const Sprite* sprite = nullptr;
    Rect rect;
    Vector2 pivot;
    Color color;
    bool flipX = false, flipY = false;
    float ppu = 0;
  } built_;
};

// A polyline of quads in the node's XY plane (or the world's, with useWorldSpace), its width and
// colour running from the start values to the end values.
class LineRenderer : public Renderer {
  ORVAN_TYPE(LineRenderer)
 public:
  std::vector<Vector3> positions;
  float startWidth = 1, endWidth = 1;
  Color startColor = Color::white(), endColor = Color::white();
  bool useWorldSpace = true;
  bool loop = false;
  void SetPositions(std::vector<Vector3> p) { positions = std::move(p); }
  const Mesh* drawnMesh() const override;
  Matrix4x4 drawMatrix() const override;

 private:
  void Rebuild() const;
  mutable std::shared_ptr<Mesh> mesh_ = std::make_shared<Mesh>();
  mutable std::vector<Vector3> builtPositions_;
  mutable std::vector<float> builtStyle_;
  mutable bool builtWorldSpace_ = true;
};

// A trail behind a moving node: a point each time it has moved minVertexDistance, each kept for
// `time` seconds of game time, drawn as a strip in world space from the head (start values) to the
// tail (end values).
class TrailRenderer : public Renderer {
  ORVAN_TYPE(TrailRenderer)
 public:
  TrailRenderer();
  float time = 5;
  float minVertexDistance = 0.1f;
  float startWidth = 1, endWidth = 0;
  Color startColor = Color::white(), endColor{1, 1, 1, 0};
  bool emitting = true;
  void Clear();
  int positionCount() const { return static_cast<int>(points_.size()); }
  const Mesh* drawnMesh() const override { return points_.size() < 2 ? nullptr : mesh_.get(); }
  Matrix4x4 drawMatrix() const override;

 protected:
  void LateUpdate() override;

 private:
  struct Point {
    Vector3 position;
    double time;
  };
  std::vector<Point> points_;
  std::shared_ptr<Mesh> mesh_ = std::make_shared<Mesh>();
};

// A skinned mesh as far as its bind pose: drawn as it was modelled, placed by its root bone (else
// its own node). The bones are kept for the animation that will deform it.
class SkinnedMeshRenderer : public Renderer {
  ORVAN_TYPE(SkinnedMeshRenderer)
 public:
  std::shared_ptr<Mesh> sharedMesh;
  Ref<Node> rootBone;
  std::vector<Ref<Node>> bones;
  const Mesh* drawnMesh() const override;
  Matrix4x4 drawMatrix() const override;
};

// Quads of particles, each facing the camera that draws it, for particle systems and effects.
// Positions are in the node's space.
class ParticleQuadRenderer : public Renderer {
  ORVAN_TYPE(ParticleQuadRenderer)
 public:
  struct Particle {
    Vector3 position;
    float size = 1;
    float rotation = 0;  // degrees, about the view direction
    Color color = Color::white();
  };
  ParticleQuadRenderer();
  void SetParticles(std::vector<Particle> particles);
  const std::vector<Particle>& particles() const { return particles_; }
  const Mesh* drawnMesh() const override { return particles_.empty() ? nullptr : mesh_.get(); }
  void PrepareForCamera(const CameraFrame& camera) override;

 private:
  std::vector<Particle> particles_;
  std::shared_ptr<Mesh> mesh_ = std::make_shared<Mesh>();
};

}  // namespace engine
