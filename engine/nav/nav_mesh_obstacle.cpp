/*
 * Turns a component's shape and its node's placement into one carve held by the navigation mesh.
 * Setters, enabling and placement changes all run Refresh, which adds, moves or drops the carve;
 * disabling calls Stop directly. They share carveId_, where 0 means no carve is held.
 */
#include "engine/nav/nav_mesh_obstacle.h"

#include <algorithm>
#include <cmath>

#include "engine/nav/nav_mesh.h"

namespace engine {

ORVAN_DEFINE_TYPE(NavMeshObstacle, Behaviour, "Engine.NavMeshObstacle", [](auto& t) {
  t.Property("shape", &NavMeshObstacle::shape, &NavMeshObstacle::SetShape);
  t.Property("center", &NavMeshObstacle::center, &NavMeshObstacle::SetCenter);
  t.Property("size", &NavMeshObstacle::size, &NavMeshObstacle::SetSize);
  t.Property("radius", &NavMeshObstacle::radius, &NavMeshObstacle::SetRadius);
  t.Property("height", &NavMeshObstacle::height, &NavMeshObstacle::SetHeight);
  t.Property("carving", &NavMeshObstacle::carving, &NavMeshObstacle::SetCarving);
})

namespace {
// Sizes are never negative; a mirrored node still carves the same cells.
float NonNegative(float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; }
}  // namespace

NavMeshObstacle::~NavMeshObstacle() {
  if (carveId_) NavMesh::RemoveCarve(carveId_);
}

void NavMeshObstacle::SetShape(NavMeshObstacleShape s) {
  shape_ = s;
  Refresh();
}

void NavMeshObstacle::SetCenter(Vector3 c) {
  center_ = c;
  Refresh();
}

void NavMeshObstacle::SetSize(Vector3 s) {
  size_ = {NonNegative(s.x), NonNegative(s.y), NonNegative(s.z)};
  Refresh();
}

void NavMeshObstacle::SetRadius(float r) {
  // Stored as a diameter: radius 1 makes x and z 2 and leaves the height alone.
  size_.x = size_.z = NonNegative(r) * 2;
  Refresh();
}

void NavMeshObstacle::SetHeight(float h) {
  size_.y = NonNegative(h);
  Refresh();
}

void NavMeshObstacle::SetCarving(bool on) {
  carving_ = on;
  Refresh();
}

void NavMeshObstacle::OnEnable() {
  live_ = true;
  WatchPlacement(true);
  Refresh();
}

void NavMeshObstacle::OnDisable() {
  live_ = false;
  WatchPlacement(false);
  Stop();
}

void NavMeshObstacle::OnPlacementChanged() { Refresh(); }

void NavMeshObstacle::Stop() {
  if (carveId_) NavMesh::RemoveCarve(carveId_);
  carveId_ = 0;
}

void NavMeshObstacle::Refresh() {
  Node* n = node();
  if (!live_ || !carving_ || !n) {
    Stop();
    return;
  }
  Vector3 scale = n->lossyScale();
  // Mirroring gives negative scales, which would turn the extents negative.
  scale = {std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  NavMesh::Carve c;
  c.center = n->TransformPoint(center_);
  if (shape_ == NavMeshObstacleShape::Box) {
    c.box = true;
    c.halfExtents = {size_.x * scale.x * 0.5f, size_.y * scale.y * 0.5f, size_.z * scale.z * 0.5f};
    // the yaw of the node's x axis: boxes turn about the vertical only
    Vector3 x = n->rotation() * Vector3{1, 0, 0};
    // An x axis turned to (0.87, 0, -0.5) gives atan2(0.5, 0.87), about 0.52 radians or 30
    // degrees.
    c.yRotation = std::atan2(-x.z, x.x);
  } else {
    // A cylinder stays round, so the larger horizontal scale wins: radius 1 under scale (3, 1, 2)
    // carves 3.
    c.radius = radius() * std::max(scale.x, scale.z);
    c.height = size_.y * scale.y;
    c.bottom = c.center - Vector3{0, c.height * 0.5f, 0};
  }
  // Moving keeps the same id, so repeated refreshes do not pile up carves.
  if (carveId_)
    NavMesh::MoveCarve(carveId_, c);
  else
    carveId_ = NavMesh::AddCarve(c);
}

}  // namespace engine
