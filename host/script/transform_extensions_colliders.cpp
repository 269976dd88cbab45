// TransformExtensions that make 3D objects clickable: a collider for the camera's physics ray
// caster to find, and the click listener that takes the event system's click.
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {

using engine::Node;

namespace {

template <typename C>
C* GetOrAddCollider(Node* t) {
  engine::SceneObject* so = t->sceneObject();
  if (C* c = so->GetComponent<C>()) return c;
  return so->AddComponent<C>();
}

ClickEventTriggerListener* Clickable(Node* t, EventPosDelegate action, bool touchOn) {
  ClickEventTriggerListener* l = ClickEventTriggerListener::Get(t);
  l->onClick = std::move(action);
  if (touchOn) l->touchEnable = true;
  return l;
}

}  // namespace

void TransformExtensions::AddSphereClickEventListener(Node* t, float r, EventPosDelegate action) {
  if (!t) return;
  auto* sphere = GetOrAddCollider<engine::SphereCollider>(t);
  // Resting on the node's origin, as a character stands on its feet.
  sphere->SetCenter({0, r, 0});
  sphere->SetRadius(r);
  Clickable(t, std::move(action), true);
}

void TransformExtensions::AddBoxClickEventListener(Node* t, float x, float y, float z, EventPosDelegate action) {
  if (!t) return;
  GetOrAddCollider<engine::BoxCollider>(t)->SetSize({x, y, z});
  Clickable(t, std::move(action), true);
}

void TransformExtensions::AddBoxClickEventListener(Node* t, EventPosDelegate action) {
  if (!t) return;
  GetOrAddCollider<engine::BoxCollider>(t);
  Clickable(t, std::move(action), false);
}

void TransformExtensions::AddMeshClickEventListener(Node* t, EventPosDelegate action) {
  if (!t) return;
  engine::SceneObject* so = t->sceneObject();
  if (!so->GetComponent<engine::MeshCollider>()) {
    auto* mc = so->AddComponent<engine::MeshCollider>();
    // A mesh collider without a mesh collides with nothing: it takes what the object draws.
    if (auto* filter = so->GetComponent<engine::MeshFilter>()) mc->SetSharedMesh(filter->mesh.get());
  }
  Clickable(t, std::move(action), false);
}

void TransformExtensions::RemoveColliderClickEventListener(Node* t) {
  if (!t) return;
  engine::SceneObject* so = t->sceneObject();
  if (auto* c = so->GetComponentInChildren<engine::Collider>()) engine::Object::Destroy(c);
  if (auto* l = so->GetComponentInChildren<ClickEventTriggerListener>()) {
    l->SetEnabled(false);
    engine::Object::Destroy(l);
  }
}

}  // namespace OrvanClient
