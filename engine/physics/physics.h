#pragma once
// Queries of the collision world: ray casts (nearest hit, into a caller's buffer, all hits) and
// sphere and box overlaps, each against a layer mask: a collider takes part when the bit of its
// scene object's layer is set in the mask.
//
// Rays that start inside a collider do not hit it. Hits are ordered by distance wherever more
// than one is reported; a collider is reported once per query (its nearest hit).
#include <limits>
#include <span>
#include <vector>

#include "engine/physics/collider.h"

class btCollisionWorld;

namespace engine {

struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Ref<Collider> collider;  // reads as null once the collider is destroyed
  int triangleIndex = -1;  // mesh colliders: the triangle hit (index into the mesh's triangle list / 3)
  Node* node() const {
    Collider* c = collider.get();
    return c ? c->node() : nullptr;
  }
};

class Physics {
 public:
  static constexpr int kIgnoreRaycastLayer = 2;
  // Every layer but the one that ray casts pass by default.
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr int kAllLayers = -1;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  // The nearest hit within maxDistance; false (hit untouched) when there is none.
  static bool Raycast(const Ray& ray, RaycastHit* hit, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers);
  static bool Raycast(const Ray& ray, float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers);
  // The nearest hits, nearest first, into the caller's buffer: the count written (at most its size).
  static int RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results, float maxDistance = kInfinity,
                             int layerMask = kDefaultRaycastLayers);
  // Every collider along the ray, nearest first.
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            int layerMask = kDefaultRaycastLayers);
  // Colliders touching or inside the sphere, or the box (centre, half extents, rotation).
  static std::vector<Collider*> OverlapSphere(Vector3 center, float radius, int layerMask = kAllLayers);
  static std::vector<Collider*> OverlapBox(Vector3 center, Vector3 halfExtents,
                                           Quaternion orientation = Quaternion::identity(),
                                           int layerMask = kAllLayers);
};

// The one collision world of the process. Colliders join and leave it themselves; queries bring
// moved colliders up to date first.
class PhysicsWorld {
 public:
  static PhysicsWorld& Get();
  // Moved and reshaped colliders take their new placement in the world.
  void Sync();
  // The library's world, for measuring against it.
  btCollisionWorld& bullet();
  int colliderCount() const;

 private:
  friend class Collider;
  PhysicsWorld();
  void Add(Collider* c);
  void Remove(Collider* c);
  void MarkDirty(Collider* c);
  struct Impl;
  Impl* impl_;
};

}  // namespace engine
