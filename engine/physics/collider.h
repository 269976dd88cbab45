#pragma once
// Colliders: shapes in the collision world that follow their node. Box, sphere and capsule
// colliders are primitives; a mesh collider is the static triangle surface of a mesh asset.
//
// A collider is in the world while it is enabled and its scene object is active in the
// hierarchy; it leaves when disabled, deactivated or destroyed. Its world placement is its node's
// (position, rotation and lossy scale), picked up before the next query after the node or an
// ancestor changed. Its layer is its scene object's layer at the time of each query.
#include <memory>

#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"

class btCollisionObject;
class btCollisionShape;

namespace engine {

struct RaycastHit;

class Collider : public Behaviour {
  ORVAN_TYPE(Collider)
 public:
  ~Collider() override;

  bool isInWorld() const { return inWorld_; }
  // The world-space box around the collider; an empty box at the node when it has no shape.
  Bounds bounds() const;
  // A ray cast against this collider alone (whatever its layer).
  bool Raycast(const Ray& ray, RaycastHit* hit, float maxDistance) const;

 protected:
  // The shape for the collider at this lossy scale (absolute values for the primitives), centred
  // on the origin of the node's frame; nullptr when there is nothing to collide with yet.
  virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) = 0;
  // Where the shape's origin sits in the node's frame.
  virtual Vector3 shapeCenter() const { return {}; }
  // A size, radius, centre or mesh changed: the shape is made again before the next query.
  void ShapeChanged();

  void OnEnable() override;
  void OnDisable() override;
  void OnPlacementChanged() override;

 private:
  friend class PhysicsWorld;
  // Brings the Bullet object up to date with the node (and the shape with the scale).
  void Sync();
  void Leave(bool nodeAlive);

  std::unique_ptr<btCollisionObject> object_;
  std::unique_ptr<btCollisionShape> shape_;
  Vector3 shapeScale_{0, 0, 0};
  bool inWorld_ = false;     // enabled and active: the world lists it
  bool inBullet_ = false;    // its object is in the library's world (it has a shape)
  bool dirty_ = false;       // listed with the world for a sync
  bool shapeDirty_ = true;
};

class BoxCollider : public Collider {
  ORVAN_TYPE(BoxCollider)
 public:
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 c);
  Vector3 size() const { return size_; }
  void SetSize(Vector3 s);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  Vector3 size_ = Vector3::one();
};

class SphereCollider : public Collider {
  ORVAN_TYPE(SphereCollider)
 public:
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 c);
  float radius() const { return radius_; }
  void SetRadius(float r);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
  ORVAN_TYPE(CapsuleCollider)
 public:
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 c);
  float radius() const { return radius_; }
  void SetRadius(float r);
  // Whole length, end caps included; never less than the diameter.
  float height() const { return height_; }
  void SetHeight(float h);
  // The axis of the capsule in the node's frame: 0 = x, 1 = y, 2 = z.
  int direction() const { return direction_; }
  void SetDirection(int d);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  float radius_ = 0.5f;
  float height_ = 2;
  int direction_ = 1;
};

// The triangles of a mesh asset, static. Colliders of the same mesh share one bounding-volume
// tree, made from the mesh's triangles when the first of them takes it.
class MeshCollider : public Collider {
  ORVAN_TYPE(MeshCollider)
 public:
  Mesh* sharedMesh() const { return mesh_.get(); }
  void SetSharedMesh(Mesh* m);
  // The same as a reflected field (templates, clones, scripts).
  Ref<Mesh> sharedMeshRef() const { return mesh_; }
  void SetSharedMeshRef(Ref<Mesh> m) { SetSharedMesh(m.get()); }
  struct Triangles;  // the shared tree and the triangle data it points into

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) override;

 private:
  Ref<Mesh> mesh_;
  std::shared_ptr<Triangles> triangles_;
};

}  // namespace engine
