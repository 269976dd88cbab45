#pragma once
// Conversions between the engine's maths and Bullet's, and the ray callbacks the queries share;
// for the physics sources only.
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstdint>

#include "engine/physics/collider.h"

namespace engine {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

// Bullet's ray test against convex shapes is iterative and lands up to a hundredth off on round
// surfaces; spheres and capsules are worked out exactly here. For a hit the library reported on
// `object` between `from` and `to`: false when the shape is neither, else whether the exact test
// hits, with its fraction and world normal.
bool ExactRoundHit(const btCollisionObject& object, const btVector3& from, const btVector3& to, btScalar* fraction,
                   btVector3* normal, bool* hit);

// Bullet's default ray-versus-convex test (sub-simplex): its GJK cast misses segments that end
// just beyond a box.
inline constexpr int kRayFlags = btTriangleRaycastCallback::kF_FilterBackfaces;

inline Collider* ColliderOf(const btCollisionObject* o) { return static_cast<Collider*>(o->getUserPointer()); }

inline bool InMask(const btCollisionObject* o, int mask) {
  int layer = ColliderOf(o)->sceneObject()->layer;
  return layer >= 0 && layer < 32 && (static_cast<uint32_t>(mask) >> layer & 1u);
}

inline btVector3 WorldNormal(const btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) {
  return normalInWorldSpace ? r.m_hitNormalLocal
                            : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
}

// The library's hit on a sphere or capsule made exact; false when the exact test misses.
inline bool Refine(btCollisionWorld::LocalRayResult& r, const btVector3& from, const btVector3& to, btVector3* normal) {
  bool hit = true;
  btScalar f;
  if (ExactRoundHit(*r.m_collisionObject, from, to, &f, normal, &hit)) {
    if (hit) r.m_hitFraction = f;
    return hit;
  }
  return true;
}

// The nearest hit in the mask. A ray that starts inside a collider (a hit at distance 0) does not
// hit it.
struct NearestCallback : btCollisionWorld::RayResultCallback {
  int mask;
  btVector3 from, to;
  btVector3 normal;
  int triangle = -1;
  NearestCallback(int m, const btVector3& f, const btVector3& t) : mask(m), from(f), to(t) { m_flags = kRayFlags; }
  bool needsCollision(btBroadphaseProxy* p) const override {
    return InMask(static_cast<const btCollisionObject*>(p->m_clientObject), mask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = WorldNormal(r, normalInWorldSpace);
    if (!Refine(r, from, to, &n) || r.m_hitFraction <= 0 || r.m_hitFraction >= m_closestHitFraction)
      return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = n;
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return r.m_hitFraction;
  }
};

}  // namespace engine
