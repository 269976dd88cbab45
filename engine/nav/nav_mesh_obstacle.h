#pragma once
// An obstacle that carves the navigation mesh where it stands: a capsule (carved as the upright
// cylinder around it) or a box, in its node's frame. It carves while it is enabled, its scene
// object is active and carving is on; it follows its node (position, yaw and lossy scale), and
// stops carving when disabled, deactivated or destroyed. The carved cells grow by the data's agent
// radius, as walls do. Only carvable navigation data (a tile cache) is carved; the change is in
// place before the next navigation query.
#include "engine/core/scene_object.h"

namespace engine {

enum class NavMeshObstacleShape { Capsule = 0, Box = 1 };

class NavMeshObstacle : public Behaviour {
  ORVAN_TYPE(NavMeshObstacle)
 public:
  ~NavMeshObstacle() override;

  NavMeshObstacleShape shape() const { return shape_; }
  void SetShape(NavMeshObstacleShape s);
  // The shape's centre in the node's frame (a capsule's middle, not its foot).
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 c);
  // The box's size; a capsule takes radius and height from it (x as the diameter, y as the height).
  Vector3 size() const { return size_; }
  void SetSize(Vector3 s);
  float radius() const { return size_.x * 0.5f; }
  void SetRadius(float r);
  float height() const { return size_.y; }
  void SetHeight(float h);
  bool carving() const { return carving_; }
  void SetCarving(bool on);

  // Carving the mesh now (enabled, active, carving on).
  bool isCarving() const { return carveId_ != 0; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnPlacementChanged() override;

 private:
  void Refresh();  // adds, moves or removes the carve to match
  void Stop();

  NavMeshObstacleShape shape_ = NavMeshObstacleShape::Capsule;
  Vector3 center_;
  Vector3 size_{1, 1, 1};
  bool carving_ = true;
  bool live_ = false;  // enabled and active
  int carveId_ = 0;
};

}  // namespace engine
