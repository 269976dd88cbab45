/*
 * Keeps colliders in a Bullet collision world and answers ray and overlap queries against it. New
 * and changed colliders wait in a dirty list, and a query calls Sync to flush that list before it
 * reads the Bullet world. Ray queries cut the ray to a finite segment, run rayTest with a
 * callback, and Fill turns fractions of the segment back into distances along the ray. Overlaps
 * put a temporary probe object through contactTest. ExactRoundHit works out sphere and capsule
 * hits in closed form and in double precision.
 */
#include "engine/physics/physics.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_support.h"

namespace engine {

// ---------------- the world ----------------

struct PhysicsWorld::Impl {
  // The declaration order matters: the dispatcher takes the address of config, and world takes the
  // addresses of all three, so world has to be built last and destroyed first.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  // Borrowed pointers, each in the list at most once because MarkDirty tests dirty_. A collider
  // has to leave through Remove before it dies, or the next Sync follows a dangling pointer.
  std::vector<Collider*> dirty;
  int colliders = 0;
};

PhysicsWorld::PhysicsWorld() : impl_(new Impl) {}

PhysicsWorld& PhysicsWorld::Get() {
  // Never destroyed: colliders may leave it while statics are torn down.
  static PhysicsWorld* world = new PhysicsWorld();
  return *world;
}

btCollisionWorld& PhysicsWorld::bullet() { return impl_->world; }
int PhysicsWorld::colliderCount() const { return impl_->colliders; }

// Nothing enters the Bullet world here. The collider only joins the dirty list, with its shape
// marked for rebuilding, and waits for the next Sync.
void PhysicsWorld::Add(Collider* c) {
  ++impl_->colliders;
  c->shapeDirty_ = true;
  MarkDirty(c);
}

// The dirty list and the Bullet world are left separately, since a collider may go before any Sync
// has dealt with it. Neither Add nor Remove writes inWorld_: the count drops only if the flag is
// still set at this point.
void PhysicsWorld::Remove(Collider* c) {
  if (c->dirty_) {
    auto& d = impl_->dirty;
    // dirty_ promises that the collider is in the list. Were it set without an entry, find would
    // return end() and erasing that is undefined.
    d.erase(std::find(d.begin(), d.end(), c));
    c->dirty_ = false;
  }
  if (c->inBullet_) {
    impl_->world.removeCollisionObject(c->object_.get());
    c->inBullet_ = false;
  }
  if (c->inWorld_) --impl_->colliders;
}

void PhysicsWorld::MarkDirty(Collider* c) {
  if (c->dirty_) return;
  c->dirty_ = true;
  impl_->dirty.push_back(c);
}

void PhysicsWorld::Sync() {
  auto& d = impl_->dirty;
  if (d.empty()) [[likely]]
    return;
  // A sync may not add to the list (it reads placements, it does not change them).
  for (Collider* c : d) {
    // The flag goes down first, so a MarkDirty from inside c->Sync() would push into the vector
    // being walked and could invalidate the loop's iterators.
    c->dirty_ = false;
    c->Sync();
  }
  d.clear();
}

// ---------------- queries ----------------

namespace {

// In double precision: a ray from far away squares distances of a thousand units and more,
// which float cannot take apart again.
struct D3 {
  double x, y, z;
  D3(double a, double b, double c) : x(a), y(b), z(c) {}
  explicit D3(const btVector3& v) : x(v.x()), y(v.y()), z(v.z()) {}
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
  btVector3 bt() const { return btVector3(btScalar(x), btScalar(y), btScalar(z)); }
};

// The entry of the segment from + t d (t in 0..1) into a sphere of radius r around c.
bool SegmentSphere(const D3& from, const D3& d, const D3& c, double r, double* t) {
  D3 oc = from - c;
  // Solves |oc + t d|^2 = r^2, that is a t^2 + 2 b t + k = 0, with b as half the linear term. From
  // z = -10 with d = (0, 0, 20) and r = 0.5 at the origin: a = 400, b = -200, k = 99.75, h = 100,
  // so t = (200 - 10) / 400 = 0.475, which is z = -0.5.
  double a = d.dot(d), b = oc.dot(d), k = oc.dot(oc) - r * r;
  double h = b * b - a * k;
  if (a <= 0 || h < 0 || k < 0) return false;  // k < 0: starts inside
  *t = (-b - std::sqrt(h)) / a;
  return *t >= 0 && *t <= 1;
}

}  // namespace

// The return value says whether the shape is one handled here, and *hit whether the segment meets
// it. On false *hit is not written; fraction and normal are written only when *hit is true.
bool ExactRoundHit(const btCollisionObject& object, const btVector3& rayFrom, const btVector3& rayTo, btScalar* fraction,
                   btVector3* normal, bool* hit) {
  const btCollisionShape* shape = object.getCollisionShape();
  const btTransform& tr = object.getWorldTransform();
  btVector3 ea, eb;
  double r;
  if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    // A sphere is treated as a capsule of no length: baba becomes 0, the cylinder part is skipped,
    // and the second, equal cap cannot beat the first.
    ea = eb = tr.getOrigin();
    r = static_cast<const btSphereShape*>(shape)->getRadius();
  } else if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    auto* cap = static_cast<const btCapsuleShape*>(shape);
    btVector3 axis(0, 0, 0);
    axis[cap->getUpAxis()] = cap->getHalfHeight();
    ea = tr * -axis;
    eb = tr * axis;
    r = cap->getRadius();
  } else {
    return false;
  }
  D3 from(rayFrom), d = D3(rayTo) - D3(rayFrom), a(ea), b(eb);
  // Any value above 1 means no hit yet, as real fractions lie in 0..1.
  double best = 2;
  D3 bestNormal(0, 0, 0);
  // The straight part: the infinite cylinder around a-b, inside the segment's span.
  D3 ba = b - a, oa = from - a;
  double baba = ba.dot(ba);
  if (baba > 0) {
    double bard = ba.dot(d), baoa = ba.dot(oa);
    // The same kind of quadratic for the distance to the axis, multiplied through by baba to avoid
    // a division. For a = (0, -1, 0), b = (0, 1, 0), r = 0.5 and the segment from z = -10 to 10:
    // k2 = 1600, k1 = -800, k0 = 399, h = 1600, t = 760 / 1600 = 0.475. A segment parallel to the
    // axis has k2 = 0 and can meet only the caps.
    double k2 = baba * d.dot(d) - bard * bard;
    double k1 = baba * oa.dot(d) - baoa * bard;
    double k0 = baba * oa.dot(oa) - baoa * baoa - r * r * baba;
    double h = k1 * k1 - k2 * k0;
    if (k2 > 0 && h >= 0 && k0 >= 0) {
      double t = (-k1 - std::sqrt(h)) / k2;
      // The position along the axis, scaled by baba: 0 is at a and baba at b. Outside that span
      // the wall does not exist and the caps decide.
      double y = baoa + t * bard;
      if (t >= 0 && t <= 1 && y > 0 && y < baba) {
        best = t;
        bestNormal = oa + d * t - ba * (y / baba);
      }
    }
  }
  for (const D3& c : {a, b}) {
    double t;
    if (SegmentSphere(from, d, c, r, &t) && t < best) {
      best = t;
      bestNormal = from + d * t - c;
    }
  }
  *hit = best <= 1;
  if (*hit) {
    *fraction = btScalar(best);
    *normal = bestNormal.bt().normalized();
  }
  return true;
}

namespace {

// The segment a ray cast tests: the ray up to maxDistance, cut at the far side of everything in
// the world (so that an endless ray keeps the precision of a short one). False when empty.
struct Segment {
  btVector3 from, to;
  // The distance that fraction 1 stands for; Fill relies on it.
  float length = 0;
};
bool SegmentOf(const Ray& ray, float maxDistance, btCollisionWorld& world, Segment* s) {
  // Written as a negation so that a NaN distance is refused along with zero and negative ones.
  if (!(maxDistance > 0) || ray.direction == Vector3::zero() || world.getNumCollisionObjects() == 0) return false;
  btVector3 lo, hi;
  world.getBroadphase()->getBroadphaseAabb(lo, hi);
  btVector3 o = ToBt(ray.origin);
  // On each axis, the distance from the origin to the farther bound; the length of this vector
  // reaches the farthest corner. From z = -10 with bounds of -0.5..0.5 in x and y and -0.5..5.5 in
  // z, it is (0.5, 0.5, 15.5), so an infinite ray is cut to about 16.5 with the extra unit.
  btVector3 far{std::max(std::fabs(lo.x() - o.x()), std::fabs(hi.x() - o.x())),
                std::max(std::fabs(lo.y() - o.y()), std::fabs(hi.y() - o.y())),
                std::max(std::fabs(lo.z() - o.z()), std::fabs(hi.z() - o.z()))};
  s->length = std::min(maxDistance, far.length() + 1.0f);
  s->from = o;
  s->to = ToBt(ray.GetPoint(s->length));
  return true;
}

void Fill(RaycastHit* hit, const Ray& ray, const Segment& s, const btCollisionObject* o, btScalar fraction,
          const btVector3& normal, int triangle) {
  hit->distance = fraction * s.length;
  hit->point = ray.GetPoint(hit->distance);
  hit->normal = FromBt(normal.normalized());
  hit->collider = ColliderOf(o);
  hit->triangleIndex = triangle;
}

// Gathers one hit per object along the whole segment. m_closestHitFraction is never lowered, so a
// near hit does not hide those behind it.
struct AllCallback : btCollisionWorld::RayResultCallback {
  struct Hit {
    const btCollisionObject* object;
    btScalar fraction;
    btVector3 normal;
    int triangle;
  };
  int mask;
  btVector3 from, to;
  std::vector<Hit> hits;
  AllCallback(int m, const btVector3& f, const btVector3& t) : mask(m), from(f), to(t) { m_flags = kRayFlags; }
  bool needsCollision(btBroadphaseProxy* p) const override {
    return InMask(static_cast<const btCollisionObject*>(p->m_clientObject), mask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = WorldNormal(r, normalInWorldSpace);
    // A hit that Refine turns down, or one at the very start of the segment, is dropped without
    // ending the cast.
    if (!Refine(r, from, to, &n) || r.m_hitFraction <= 0) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    int tri = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // A mesh reports every triangle it crosses: keep its nearest.
    for (Hit& h : hits)
      if (h.object == r.m_collisionObject) {
        if (r.m_hitFraction < h.fraction) h = {r.m_collisionObject, r.m_hitFraction, n, tri};
        return m_closestHitFraction;
      }
    hits.push_back({r.m_collisionObject, r.m_hitFraction, n, tri});
    return m_closestHitFraction;  // 1: keep going to the end
  }
};

std::vector<AllCallback::Hit> AllAlong(const Ray& ray, const Segment& s, btCollisionWorld& world, int layerMask) {
  AllCallback cb(layerMask, s.from, s.to);
  world.rayTest(s.from, s.to, cb);
  // rayTest reports objects in the order the broadphase visits them, not by distance.
  std::sort(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
  // hits is a member of cb, so without the move the vector would be copied.
  return std::move(cb.hits);
}

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  int mask;
  const btCollisionObject* probe;
  std::vector<Collider*> found;
  OverlapCallback(int m, const btCollisionObject* p) : mask(m), probe(p) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    return o != probe && InMask(o, mask);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    // A positive distance is a gap. One of 0.00005 still counts as touching, one of 0.01 does not.
    if (cp.getDistance() > 1e-4f) return 0;  // near, not touching
    // Bullet may hand over the pair in either order, so the probe can be a or b.
    const btCollisionObject* other = a->getCollisionObject() == probe ? b->getCollisionObject() : a->getCollisionObject();
    Collider* c = ColliderOf(other);
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    return 0;
  }
};

std::vector<Collider*> Overlap(btCollisionShape& shape, Vector3 center, Quaternion orientation, int layerMask) {
  PhysicsWorld& pw = PhysicsWorld::Get();
  pw.Sync();
  // Lives on the stack, borrows the caller's shape and is never added to the world, so later
  // queries cannot meet it.
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  btTransform t;
  t.setOrigin(ToBt(center));
  t.setRotation(ToBt(orientation.Normalized()));
  probe.setWorldTransform(t);
  OverlapCallback cb(layerMask, &probe);
  pw.bullet().contactTest(&probe, cb);
  return std::move(cb.found);
}

}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, int layerMask) {
  PhysicsWorld& pw = PhysicsWorld::Get();
  pw.Sync();
  Segment s;
  if (!SegmentOf(ray, maxDistance, pw.bullet(), &s)) return false;
  NearestCallback cb(layerMask, s.from, s.to);
  pw.bullet().rayTest(s.from, s.to, cb);
  if (!cb.hasHit()) return false;
  if (hit) Fill(hit, ray, s, cb.m_collisionObject, cb.m_closestHitFraction, cb.normal, cb.triangle);
  return true;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
  return Raycast(ray, nullptr, maxDistance, layerMask);
}

int Physics::RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results, float maxDistance, int layerMask) {
  if (results.empty()) return 0;
  // One slot needs only the nearest hit, which spares collecting and sorting them all.
  if (results.size() == 1) return Raycast(ray, &results[0], maxDistance, layerMask) ? 1 : 0;
  PhysicsWorld& pw = PhysicsWorld::Get();
  pw.Sync();
  Segment s;
  if (!SegmentOf(ray, maxDistance, pw.bullet(), &s)) return 0;
  auto hits = AllAlong(ray, s, pw.bullet(), layerMask);
  // With 5 hits and room for 3, the 3 nearest are written; with fewer hits than room, the
  // remaining slots keep their old contents.
  size_t n = std::min(hits.size(), results.size());
  for (size_t i = 0; i < n; ++i)
    Fill(&results[i], ray, s, hits[i].object, hits[i].fraction, hits[i].normal, hits[i].triangle);
  return static_cast<int>(n);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
  PhysicsWorld& pw = PhysicsWorld::Get();
  pw.Sync();
  Segment s;
  std::vector<RaycastHit> out;
  if (!SegmentOf(ray, maxDistance, pw.bullet(), &s)) return out;
  auto hits = AllAlong(ray, s, pw.bullet(), layerMask);
  out.resize(hits.size());
  for (size_t i = 0; i < hits.size(); ++i)
    Fill(&out[i], ray, s, hits[i].object, hits[i].fraction, hits[i].normal, hits[i].triangle);
  return out;
}

std::vector<Collider*> Physics::OverlapSphere(Vector3 center, float radius, int layerMask) {
  // Refuses negative and NaN radii; zero goes on as a point.
  if (!(radius >= 0)) return {};
  btSphereShape sphere(radius);
  return Overlap(sphere, center, Quaternion::identity(), layerMask);
}

std::vector<Collider*> Physics::OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation, int layerMask) {
  // A half extent of -2 counts as 2. Bullet boxes carry a collision margin by default, which the
  // next call sets to zero.
  btBoxShape box(btVector3(std::fabs(halfExtents.x), std::fabs(halfExtents.y), std::fabs(halfExtents.z)));
  box.setMargin(0);
  return Overlap(box, center, orientation, layerMask);
}

}  // namespace engine
