/*
 * Keeps a Bullet collision object in step with each collider's scene node and answers bounds and
 * ray queries on it. Node moves and property changes only mark the collider dirty with
 * PhysicsWorld; Sync later rebuilds the shape if a property or the scale changed, and refreshes
 * the transform. bounds and Raycast therefore sync the world before they read Bullet's state.
 * Being listed with the world and being in Bullet are separate states, since a collider without a
 * shape is only listed. Concrete colliders supply MakeShape, which bakes the scale into the shape.
 */
#include "engine/physics/collider.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/physics/bullet_support.h"
#include "engine/physics/physics.h"

namespace engine {

ORVAN_DEFINE_TYPE(Collider, Behaviour, "Engine.Collider", [](auto&) {})
ORVAN_DEFINE_TYPE(BoxCollider, Collider, "Engine.BoxCollider", [](auto& t) {
  // Reflected values go through the setters, so assigning one also marks the shape for rebuilding.
  t.Property("center", &BoxCollider::center, &BoxCollider::SetCenter);
  t.Property("size", &BoxCollider::size, &BoxCollider::SetSize);
})
ORVAN_DEFINE_TYPE(SphereCollider, Collider, "Engine.SphereCollider", [](auto& t) {
  t.Property("center", &SphereCollider::center, &SphereCollider::SetCenter);
  t.Property("radius", &SphereCollider::radius, &SphereCollider::SetRadius);
})
ORVAN_DEFINE_TYPE(CapsuleCollider, Collider, "Engine.CapsuleCollider", [](auto& t) {
  t.Property("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter);
  t.Property("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius);
  t.Property("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight);
  t.Property("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);
})
ORVAN_DEFINE_TYPE(MeshCollider, Collider, "Engine.MeshCollider", [](auto& t) {
  t.Property("sharedMesh", &MeshCollider::sharedMeshRef, &MeshCollider::SetSharedMeshRef);
})

namespace {

Vector3 Abs(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

}  // namespace

// ---------------- Collider ----------------

Collider::~Collider() {
  // Still being listed means OnDisable has not run. Passing false keeps Leave away from the node
  // while the world drops its pointer to this collider.
  if (inWorld_) Leave(false);
}

void Collider::OnEnable() {
  // Made once and kept across disabling and enabling again.
  if (!object_) {
    object_ = std::make_unique<btCollisionObject>();
    // ColliderOf reads this pointer back when a query has only the Bullet object.
    object_->setUserPointer(this);
    // Static unless moved: the world never simulates, so only queries see these flags.
    object_->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
  }
  WatchPlacement(true);
  inWorld_ = true;
  PhysicsWorld::Get().Add(this);
}

void Collider::OnDisable() { Leave(true); }

void Collider::Leave(bool nodeAlive) {
  if (nodeAlive) WatchPlacement(false);
  PhysicsWorld::Get().Remove(this);
  inWorld_ = false;
}

void Collider::OnPlacementChanged() {
  if (inWorld_) PhysicsWorld::Get().MarkDirty(this);
}

void Collider::ShapeChanged() {
  // Set even outside the world, so a change made while disabled is picked up by the first Sync
  // after enabling.
  shapeDirty_ = true;
  if (inWorld_) PhysicsWorld::Get().MarkDirty(this);
}

void Collider::Sync() {
  Node* n = node();
  if (!n || !object_) return;
  Vector3 scale = n->lossyScale();
  btCollisionWorld& world = PhysicsWorld::Get().bullet();
  // Bullet shapes here carry the scale themselves, so a new scale needs a new shape, while a move
  // or turn does not.
  if (shapeDirty_ || !(scale == shapeScale_)) {
    // Bullet holds a raw pointer to the shape, so the object leaves before the assignment below
    // frees the old one. With the flag cleared, the end of Sync adds it again.
    if (inBullet_) {
      world.removeCollisionObject(object_.get());
      inBullet_ = false;
    }
    shape_ = MakeShape(scale);
    shapeScale_ = scale;
    shapeDirty_ = false;
    object_->setCollisionShape(shape_.get());
  }
  btTransform t;
  // Only the offset goes through the node's full transform; btTransform gets position and
  // rotation, as the scale is already in the shape.
  t.setOrigin(ToBt(n->TransformPoint(shapeCenter())));
  t.setRotation(ToBt(n->rotation()));
  object_->setWorldTransform(t);
  // With no shape, the collider stays listed with PhysicsWorld but out of Bullet.
  if (!shape_) return;
  if (!inBullet_) {
    world.addCollisionObject(object_.get());
    inBullet_ = true;
  } else {
    // Refreshes the broadphase box after a move; rays would otherwise be culled against the old
    // place.
    world.updateSingleAabb(object_.get());
  }
}

Bounds Collider::bounds() const {
  PhysicsWorld::Get().Sync();
  if (!inBullet_) {
    Node* n = node();
    return {n ? n->position() : Vector3{}, {}};
  }
  btVector3 lo, hi;
  shape_->getAabb(object_->getWorldTransform(), lo, hi);
  Vector3 a = FromBt(lo), b = FromBt(hi);
  // Centre and half size: corners (0,0,0) and (2,4,6) give (1,2,3) for both.
  return {(a + b) * 0.5f, (b - a) * 0.5f};
}


bool Collider::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance) const {
  PhysicsWorld::Get().Sync();
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!inBullet_ || !(maxDistance > 0) || ray.direction == Vector3::zero()) return false;
  // Bullet reports hits as fractions of a segment, so an infinite ray needs a finite end.
  float len = std::isfinite(maxDistance) ? maxDistance : 1e7f;
  btVector3 from = ToBt(ray.origin), to = ToBt(ray.GetPoint(len));
  btTransform a, b;
  a.setIdentity();
  b.setIdentity();
  a.setOrigin(from);
  b.setOrigin(to);
  // A mask of -1 has every layer bit set.
  NearestCallback cb(-1, from, to);
  btCollisionWorld::rayTestSingle(a, b, object_.get(), shape_.get(), object_->getWorldTransform(), cb);
  if (!cb.hasHit() || cb.m_closestHitFraction <= 0) return false;
  if (hit) {
    // The fraction becomes a distance along the ray: 0.25 of a length of 40 gives 10.
    hit->distance = cb.m_closestHitFraction * len;
    hit->point = ray.GetPoint(hit->distance);
    hit->normal = FromBt(cb.normal.normalized());
    hit->collider = this;
    hit->triangleIndex = cb.triangle;
  }
  return true;
}

// ---------------- primitives ----------------

void BoxCollider::SetCenter(Vector3 c) {
  center_ = c;
  ShapeChanged();
}
void BoxCollider::SetSize(Vector3 s) {
  size_ = s;
  ShapeChanged();
}
std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 scale) {
  // Bullet takes half extents: a size of 2 at scale -3 gives 3.
  auto box = std::make_unique<btBoxShape>(ToBt(Vector3::Scale(Abs(size_), Abs(scale)) * 0.5f));
  box->setMargin(0);  // exact faces for ray casts; nothing is simulated
  return box;
}

void SphereCollider::SetCenter(Vector3 c) {
  center_ = c;
  ShapeChanged();
}
void SphereCollider::SetRadius(float r) {
  radius_ = r;
  ShapeChanged();
}
std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 scale) {
  Vector3 s = Abs(scale);
  // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1,-3,2) gives 1.5.
  return std::make_unique<btSphereShape>(std::fabs(radius_) * std::max({s.x, s.y, s.z}));
}

void CapsuleCollider::SetCenter(Vector3 c) {
  center_ = c;
  ShapeChanged();
}
void CapsuleCollider::SetRadius(float r) {
  radius_ = r;
  ShapeChanged();
}
void CapsuleCollider::SetHeight(float h) {
  height_ = h;
  ShapeChanged();
}
void CapsuleCollider::SetDirection(int d) {
  // A rejected value leaves the old direction and shape in place.
  if (d < 0 || d > 2) {
    Log::Error("CapsuleCollider direction must be 0 (x), 1 (y) or 2 (z), not " + std::to_string(d));
    return;
  }
  direction_ = d;
  ShapeChanged();
}
std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 scale) {
  Vector3 s = Abs(scale);
  float axis = direction_ == 0 ? s.x : direction_ == 1 ? s.y : s.z;
  // The cross-section must stay round, so the larger of the two other axes scales the radius.
  float across = direction_ == 0 ? std::max(s.y, s.z) : direction_ == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
  float r = std::fabs(radius_) * across;
  // Bullet's capsule height leaves out the end caps. At scale 1, radius 0.5 and height 2 give a
  // straight part of 1; a height of 0.5 is clamped to 0, which leaves a sphere.
  float straight = std::max(0.0f, std::fabs(height_) * axis - 2 * r);
  if (direction_ == 0) return std::make_unique<btCapsuleShapeX>(r, straight);
  if (direction_ == 2) return std::make_unique<btCapsuleShapeZ>(r, straight);
  return std::make_unique<btCapsuleShape>(r, straight);
}

// ---------------- mesh ----------------

struct MeshCollider::Triangles {
  // Member order matters: the array points into both vectors and the tree points to the array, so
  // destruction in reverse order frees the tree first. The vectors must not be resized once the
  // array is built.
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> tree;
};

namespace {

// One tree per mesh while any collider uses it.
std::shared_ptr<MeshCollider::Triangles> TrianglesOf(const Mesh& mesh) {
  // Keyed by handle slot, with the generation beside it to tell a new mesh in a reused slot from
  // the old one. Weak pointers let a tree go with its last user.
  static std::map<uint32_t, std::pair<uint32_t, std::weak_ptr<MeshCollider::Triangles>>> cache;
  ObjectHandle h = mesh.handle();
  auto& slot = cache[h.slot];
  if (slot.first == h.gen)
    if (auto t = slot.second.lock()) return t;
  std::vector<int32_t> tris = mesh.triangles();
  int count = static_cast<int>(mesh.vertices.size());
  // Bullet reads vertices through these indices unchecked, so one bad index rejects the whole
  // mesh. Nothing is cached then, and another attempt checks and logs again.
  for (int32_t i : tris)
    if (i < 0 || i >= count) {
      Log::Error("MeshCollider: the mesh " + mesh.name() + " has a triangle index out of range (" +
                 std::to_string(i) + " of " + std::to_string(count) + " vertices)");
      return nullptr;
    }
  if (tris.size() < 3) return nullptr;
  auto t = std::make_shared<MeshCollider::Triangles>();
  for (Vector3 v : mesh.vertices) t->vertices.insert(t->vertices.end(), {v.x, v.y, v.z});
  // Drops an incomplete last triangle: 8 indices keep 6.
  t->indices.assign(tris.begin(), tris.end() - tris.size() % 3);
  btIndexedMesh part;
  part.m_numTriangles = static_cast<int>(t->indices.size() / 3);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(t->indices.data());
  part.m_triangleIndexStride = 3 * sizeof(int);
  part.m_numVertices = count;
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(t->vertices.data());
  part.m_vertexStride = 3 * sizeof(btScalar);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  t->array = std::make_unique<btTriangleIndexVertexArray>();
  t->array->addIndexedMesh(part, PHY_INTEGER);
  // The constructor walks the triangles to build the tree, so the array must be complete by now.
  t->tree = std::make_unique<btBvhTriangleMeshShape>(t->array.get(), true);
  slot = {h.gen, t};
  return t;
}

}  // namespace

void MeshCollider::SetSharedMesh(Mesh* m) {
  mesh_ = m;
  triangles_ = m ? TrianglesOf(*m) : nullptr;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::MakeShape(Vector3 scale) {
  // No mesh, or one that was rejected, gives no shape, and Sync keeps the collider out of Bullet.
  if (!triangles_) return nullptr;
  // A thin wrapper adds the scale, so colliders of different scales share one tree. The sign is
  // kept, unlike in the primitives, so a negative scale mirrors the surface.
  return std::make_unique<btScaledBvhTriangleMeshShape>(triangles_->tree.get(), ToBt(scale));
}

}  // namespace engine
