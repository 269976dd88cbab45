/*
 * Supplies the geometry and placement of renderers through drawnMesh and drawMatrix. Sprites and
 * lines build lazily: drawnMesh compares the current fields with those of the last build and
 * rebuilds on a difference, which is why their mesh and cache are mutable. Trails rebuild in
 * LateUpdate, while particle quads get their bounds in SetParticles and their corners in
 * PrepareForCamera. Lines and trails share BuildStrip, sprites and particles share Quad, and the
 * skinned renderer only picks a mesh and a matrix.
 */
#include "engine/render/generated_renderers.h"

#include <cmath>

#include "engine/core/field_types.h"
#include "engine/core/time.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/render_backend.h"

namespace engine {

ORVAN_DEFINE_TYPE(SpriteRenderer, Renderer, "Engine.SpriteRenderer", [](auto& t) {
  t.Field("sprite", &SpriteRenderer::sprite);
  t.Field("color", &SpriteRenderer::color);
  t.Field("flipX", &SpriteRenderer::flipX);
  t.Field("flipY", &SpriteRenderer::flipY);
})
ORVAN_DEFINE_TYPE(LineRenderer, Renderer, "Engine.LineRenderer", [](auto& t) {
  t.Field("positions", &LineRenderer::positions);
  t.Field("startWidth", &LineRenderer::startWidth);
  t.Field("endWidth", &LineRenderer::endWidth);
  t.Field("startColor", &LineRenderer::startColor);
  t.Field("endColor", &LineRenderer::endColor);
  t.Field("useWorldSpace", &LineRenderer::useWorldSpace);
  t.Field("loop", &LineRenderer::loop);
})
ORVAN_DEFINE_TYPE(ParticleQuadRenderer, Renderer, "Engine.ParticleQuadRenderer", [](auto&) {})
ORVAN_DEFINE_TYPE(TrailRenderer, Renderer, "Engine.TrailRenderer", [](auto& t) {
  t.Field("time", &TrailRenderer::time);
  t.Field("minVertexDistance", &TrailRenderer::minVertexDistance);
  t.Field("startWidth", &TrailRenderer::startWidth);
  t.Field("endWidth", &TrailRenderer::endWidth);
  t.Field("startColor", &TrailRenderer::startColor);
  t.Field("endColor", &TrailRenderer::endColor);
  t.Field("emitting", &TrailRenderer::emitting);
})
ORVAN_DEFINE_TYPE(SkinnedMeshRenderer, Renderer, "Engine.SkinnedMeshRenderer", [](auto& t) {
  t.Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh);
  t.Field("rootBone", &SkinnedMeshRenderer::rootBone);
  t.Field("bones", &SkinnedMeshRenderer::bones);
})

namespace {
// Appends a quad (two triangles) of four corners in order bottom-left, bottom-right, top-right,
// top-left.
void Quad(Mesh& m, std::vector<int32_t>& idx, const Vector3 (&c)[4], const Vector2 (&uv)[4], Color col) {
  // Read before the corners are pushed, so the indices start at the first new vertex: with 4
  // vertices present, the triangles are 4, 5, 6 and 4, 6, 7.
  int32_t b = m.vertexCount();
  for (int i = 0; i < 4; ++i) {
    m.vertices.push_back(c[i]);
    m.uv.push_back(uv[i]);
    m.colors.push_back(col);
    m.normals.push_back({0, 0, -1});
  }
  idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}
}  // namespace

// ---------------- sprite ----------------

SpriteRenderer::SpriteRenderer() { materials.push_back(BuiltinShaders::DefaultMaterial("Sprites/Default")); }

const Mesh* SpriteRenderer::drawnMesh() const {
  const Sprite* s = sprite.get();
  if (!s) return nullptr;
  // The sprite is compared by address and also by rect and pivot, so a sprite edited in place is
  // rebuilt too.
  if (!mesh_ || built_.sprite != s || !(built_.rect == s->rect) || !(built_.pivot == s->pivot) || !(built_.color == color) ||
      built_.flipX != flipX || built_.flipY != flipY || built_.ppu != pixelsPerUnit)
    Rebuild();
  return mesh_.get();
}

void SpriteRenderer::Rebuild() const {
  if (!mesh_) mesh_ = std::make_shared<Mesh>();
  const Sprite& s = *sprite;
  // Zero or a negative value would give an infinite or mirrored quad, so it falls back to 100.
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
  float w = s.rect.width / ppu, h = s.rect.height / ppu;
  // The pivot is a fraction of the rect: 200 by 100 pixels at 100 per unit make a 2 by 1 quad, and
  // a pivot of (0.5, 0.5) puts its lower left corner at (-1, -0.5).
  float x0 = -s.pivot.x * w, y0 = -s.pivot.y * h;
  // A missing texture or one of zero size divides by 1, which keeps the coordinates finite.
  float tw = s.texture && s.texture->width ? static_cast<float>(s.texture->width) : 1;
  float th = s.texture && s.texture->height ? static_cast<float>(s.texture->height) : 1;
  float u0 = s.rect.x / tw, v0 = s.rect.y / th, u1 = (s.rect.x + s.rect.width) / tw, v1 = (s.rect.y + s.rect.height) / th;
  // Flipping swaps texture coordinates and leaves the corners alone, so the quad keeps its place
  // around the pivot and its winding.
  if (flipX) std::swap(u0, u1);
  if (flipY) std::swap(v0, v1);
  Mesh& m = *mesh_;
  m.Clear();
  m.subMeshes.emplace_back();
  Quad(m, m.subMeshes[0], {{x0, y0, 0}, {x0 + w, y0, 0}, {x0 + w, y0 + h, 0}, {x0, y0 + h, 0}},
       {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, color);
  m.RecalculateBounds();
  m.MarkChanged();
  // Stores the raw pixelsPerUnit, not the fallback, because drawnMesh compares with the raw field;
  // otherwise a value of 0 would rebuild on every call.
  built_ = {&s, s.rect, s.pivot, color, flipX, flipY, pixelsPerUnit};
  // The sprite's texture is the material's main texture for this renderer only.
  auto* self = const_cast<SpriteRenderer*>(this);
  // Starts from the current block so that other properties set on this renderer survive.
  MaterialPropertyBlock block = self->GetPropertyBlock();
  block.SetTexture(ShaderIds::PropertyToID("_MainTex"), s.texture);
  self->SetPropertyBlock(block);
}

// ---------------- line ----------------

const Mesh* SkinnedMeshRenderer::drawnMesh() const {
  // the root bone moves without telling this renderer's node
  if (rootBone) const_cast<SkinnedMeshRenderer*>(this)->MarkPlacementChanged();
  return sharedMesh.get();
}

Matrix4x4 SkinnedMeshRenderer::drawMatrix() const {
  // Without a live root bone the mesh is placed by the renderer's own node.
  if (Node* root = rootBone.get()) return root->localToWorldMatrix();
  return Renderer::drawMatrix();
}

Matrix4x4 LineRenderer::drawMatrix() const { return useWorldSpace ? Matrix4x4::identity() : Renderer::drawMatrix(); }

const Mesh* LineRenderer::drawnMesh() const {
  if (positions.size() < 2) return nullptr;
  // Switching spaces changes drawMatrix although the node has not moved, so the placement has to
  // be marked by hand.
  if (builtWorldSpace_ != useWorldSpace) {
    builtWorldSpace_ = useWorldSpace;
    const_cast<LineRenderer*>(this)->MarkPlacementChanged();
  }
  // Flattened into one vector so that a single comparison covers the widths, colours and loop; a
  // new field that shapes the strip must be added here or its changes go unnoticed.
  std::vector<float> style{startWidth, endWidth, startColor.r, startColor.g, startColor.b, startColor.a,
                           endColor.r,  endColor.g, endColor.b,  endColor.a,  loop ? 1.0f : 0.0f};
  if (builtPositions_ != positions || builtStyle_ != style) {
    builtPositions_ = positions;
    builtStyle_ = std::move(style);
    Rebuild();
  }
  return mesh_.get();
}

// A strip of quads along pts in their XY plane, width and colour running from the first point's
// values to the last's by length along the strip.
void BuildStrip(Mesh& m, const std::vector<Vector3>& pts, float startWidth, float endWidth, Color startColor,
                Color endColor) {
  // Cleared before the size check, so too few points leave one empty submesh and not the old
  // strip.
  m.Clear();
  m.subMeshes.emplace_back();
  if (pts.size() < 2) return;
  std::vector<float> along(pts.size(), 0);
  for (size_t i = 1; i < pts.size(); ++i) along[i] = along[i - 1] + Vector3::Distance(pts[i - 1], pts[i]);
  // If all points coincide the length is 0, and dividing by 1 keeps the fractions at 0.
  float total = along.back() > 0 ? along.back() : 1;
  auto lerpC = [&](float t) {
    return Color{startColor.r + (endColor.r - startColor.r) * t, startColor.g + (endColor.g - startColor.g) * t,
                 startColor.b + (endColor.b - startColor.b) * t, startColor.a + (endColor.a - startColor.a) * t};
  };
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    Vector3 a = pts[i], b = pts[i + 1], d = b - a;
    // the side direction in the XY plane; a segment along z has none and is skipped
    Vector3 side{-d.y, d.x, 0};
    if (side.sqrMagnitude() < 1e-12f) continue;
    side = side.normalized();
    float ta = along[i] / total, tb = along[i + 1] / total;
    // Half widths, applied to either side of the centre line: running from 1 to 0, the strip
    // halfway along reaches 0.25 each way.
    float wa = (startWidth + (endWidth - startWidth) * ta) * 0.5f, wb = (startWidth + (endWidth - startWidth) * tb) * 0.5f;
    int32_t base = m.vertexCount();
    // Each segment gets four corners of its own, square to its direction, so neighbouring quads
    // are not mitred at a bend.
    Vector3 c[4] = {a - side * wa, b - side * wb, b + side * wb, a + side * wa};
    Color cols[4] = {lerpC(ta), lerpC(tb), lerpC(tb), lerpC(ta)};
    Vector2 uv[4] = {{ta, 0}, {tb, 0}, {tb, 1}, {ta, 1}};
    for (int k = 0; k < 4; ++k) {
      m.vertices.push_back(c[k]);
      m.uv.push_back(uv[k]);
      m.colors.push_back(cols[k]);
      m.normals.push_back({0, 0, -1});
    }
    m.subMeshes[0].insert(m.subMeshes[0].end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  m.RecalculateBounds();
  m.MarkChanged();
}

void LineRenderer::Rebuild() const {
  std::vector<Vector3> pts = positions;
  // Repeating the first point adds the closing segment. front() needs a point, which drawnMesh
  // ensures by returning early below two.
  if (loop) pts.push_back(pts.front());
  BuildStrip(*mesh_, pts, startWidth, endWidth, startColor, endColor);
}

// ---------------- trail ----------------

TrailRenderer::TrailRenderer() { materials.push_back(BuiltinShaders::DefaultMaterial("Sprites/Default")); }

void TrailRenderer::LateUpdate() {
  if (!node()) return;
  double now = Time::time();
  Vector3 p = node()->position();
  // Runs even while not emitting, so a trail that has stopped shortens as its points age out.
  std::erase_if(points_, [&](const Point& q) { return now - q.time > time; });
  if (emitting && (points_.empty() || Vector3::Distance(points_.back().position, p) >= minVertexDistance))
    points_.push_back({p, now});
  else if (emitting && !points_.empty())
    points_.back() = {p, now};  // the head follows the node between new points
  // newest first: the start values belong to the head
  std::vector<Vector3> pts;
  pts.reserve(points_.size());
  for (auto it = points_.rbegin(); it != points_.rend(); ++it) pts.push_back(it->position);
  BuildStrip(*mesh_, pts, startWidth, endWidth, startColor, endColor);
}

void TrailRenderer::Clear() {
  points_.clear();
  mesh_->Clear();
}

// The points are already world positions; applying the node's matrix would move them twice.
Matrix4x4 TrailRenderer::drawMatrix() const { return Matrix4x4::identity(); }

// ---------------- particle quads ----------------

ParticleQuadRenderer::ParticleQuadRenderer() {
  materials.push_back(BuiltinShaders::DefaultMaterial("Sprites/Default"));
  needsCameraPrepare = true;
  mesh_->MarkDynamic();
  mesh_->subMeshes.emplace_back();  // filled per camera
}

void ParticleQuadRenderer::SetParticles(std::vector<Particle> particles) {
  particles_ = std::move(particles);
  // Bounds for culling before any camera shapes the quads: each particle's sphere.
  Mesh& m = *mesh_;
  if (particles_.empty()) {
    m.bounds = {};
    return;
  }
  // Begins at the first particle and not at the origin, which would stretch the box for a distant
  // cloud.
  Bounds b{particles_[0].position, {}};
  for (auto& p : particles_) {
    // For size 2 the half diagonal is about 1.4142 and r is 1.4144, so the rounding errs outward.
    float r = p.size * 0.7072f;  // half the diagonal: the quad turns with the camera
    b.Encapsulate(p.position - Vector3{r, r, r});
    b.Encapsulate(p.position + Vector3{r, r, r});
  }
  m.bounds = b;
}

void ParticleQuadRenderer::PrepareForCamera(const CameraFrame& camera) {
  // The camera's right and up in this node's space (rows of the view matrix, carried back).
  Vector3 right{camera.view.m[0][0], camera.view.m[1][0], camera.view.m[2][0]};
  Vector3 up{camera.view.m[0][1], camera.view.m[1][1], camera.view.m[2][1]};
  if (node()) {
    Matrix4x4 toLocal = drawMatrix().Inverse();
    // Normalising removes the inverse scale, so size counts in the node's units: under a node
    // scaled by 2, a particle of size 1 is drawn 2 wide.
    right = toLocal.MultiplyVector(right).normalized();
    up = toLocal.MultiplyVector(up).normalized();
  }
  Mesh& m = *mesh_;
  Bounds keep = m.bounds;
  m.vertices.clear();
  m.uv.clear();
  m.colors.clear();
  m.normals.clear();
  m.subMeshes.assign(1, {});
  m.subMeshes[0].reserve(particles_.size() * 6);
  for (auto& p : particles_) {
    float h = p.size * 0.5f, rad = p.rotation * kDeg2Rad;
    float cs = std::cos(rad), sn = std::sin(rad);
    // Turns both axes within the view plane: at 90 degrees r becomes up and u becomes minus right.
    Vector3 r = right * cs + up * sn, u = up * cs - right * sn;
    Vector3 c[4] = {p.position - r * h - u * h, p.position + r * h - u * h, p.position + r * h + u * h,
                    p.position - r * h + u * h};
    Quad(m, m.subMeshes[0], c, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, p.color);
  }
  // The bounds from SetParticles cover the quads at any orientation, so they are kept and not
  // fitted to this camera.
  m.bounds = keep;
  m.MarkChanged();
}

}  // namespace engine
