/*
 * Implements the node operations for transforms, hierarchy, layers and rotation, look-at and scale
 * tweens as static functions that forward to the engine. Vectors cross the interface as separate
 * floats: they are packed on the way in and split into tuples on the way out. Tween operations
 * pass through Eased, which applies an optional ease. The transform operations use their node
 * unchecked, so callers must pass a live one.
 */
#include "host/script/transform_extensions.h"

#include <array>
#include <functional>

#include "engine/core/log.h"
#include "engine/physics/physics.h"
#include "engine/tween/node_tweens.h"

namespace OrvanClient {

using engine::Node;
using engine::Quaternion;
using engine::Vector3;

namespace {

TransformExtensions::Vec3 Split(Vector3 v) { return {v.x, v.y, v.z}; }

// Depth first, each child before its own children; n itself is not visited, so a caller that wants
// it included handles it separately.
void ForEachDescendant(Node* n, const std::function<void(Node*)>& fn) {
  for (Node* c : n->children()) {
    fn(c);
    ForEachDescendant(c, fn);
  }
}

}  // namespace

// ---- node transform ----

void TransformExtensions::SetPosition(Node* t, float x, float y, float z) { t->SetLocalPosition({x, y, z}); }
TransformExtensions::Vec3 TransformExtensions::GetPosition(Node* t) { return Split(t->localPosition()); }

// Reads the whole local position and writes it back with one axis replaced, so the other two keep
// their values; the Y and Z forms work alike.
void TransformExtensions::SetPositionX(Node* t, float v) {
  Vector3 p = t->localPosition();
  p.x = v;
  t->SetLocalPosition(p);
}
void TransformExtensions::SetPositionY(Node* t, float v) {
  Vector3 p = t->localPosition();
  p.y = v;
  t->SetLocalPosition(p);
}
void TransformExtensions::SetPositionZ(Node* t, float v) {
  Vector3 p = t->localPosition();
  p.z = v;
  t->SetLocalPosition(p);
}

// Mind the names: the engine's SetPosition works in global space, while this class's SetPosition
// calls SetLocalPosition.
void TransformExtensions::SetGlobalPosition(Node* t, float x, float y, float z) { t->SetPosition({x, y, z}); }
TransformExtensions::Vec3 TransformExtensions::GetGlobalPosition(Node* t) { return Split(t->position()); }
void TransformExtensions::SetScale(Node* t, float x, float y, float z) { t->SetLocalScale({x, y, z}); }
TransformExtensions::Vec3 TransformExtensions::GetScale(Node* t) { return Split(t->localScale()); }
void TransformExtensions::SetRotation(Node* t, float x, float y, float z) { t->SetLocalEulerAngles({x, y, z}); }
TransformExtensions::Vec3 TransformExtensions::GetRotation(Node* t) { return Split(t->localEulerAngles()); }
void TransformExtensions::SetGlobalRotation(Node* t, float x, float y, float z) { t->SetEulerAngles({x, y, z}); }
TransformExtensions::Vec3 TransformExtensions::GetGlobalRotation(Node* t) { return Split(t->eulerAngles()); }

// The direction is read in the parent's space, because the result is set as the local rotation.
void TransformExtensions::SetLookDir(Node* t, float x, float y, float z) {
  t->SetLocalRotation(Quaternion::LookRotation({x, y, z}, Vector3::up()));
}

std::shared_ptr<engine::Tween> TransformExtensions::SetLookDirWithTween(Node* t, float x, float y, float z,
                                                                        float duration) {
  // DORotate takes angles, so the look rotation is first converted to Euler angles; no ease is
  // passed, which leaves the tween's default.
  Vector3 e = Quaternion::LookRotation({x, y, z}, Vector3::up()).eulerAngles();
  return DORotate(t, e.x, e.y, e.z, duration);
}

void TransformExtensions::SetLookAt(Node* t, float x, float y, float z) { t->LookAt({x, y, z}); }

// Resets local values only, so the node lands on its parent's origin and not on that of the scene.
void TransformExtensions::ResetPRS(Node* t) {
  t->SetLocalPosition(Vector3::zero());
  t->SetLocalRotation(Quaternion::identity());
  t->SetLocalScale(Vector3::one());
}

float TransformExtensions::GetHeightByRaycast(Node*, float x, float z, int layerMask) {
  // Made once: the probe allocates nothing per call.
  static const Vector3 kDown = Vector3::down();
  // One slot shared by all calls, so at most one hit is kept and each new hit overwrites the last;
  // only the height is copied out.
  static std::array<engine::RaycastHit, 1> hits;
  // Starting at y = 1000 with length 1500, the ray ends at y = -500, so ground outside that span
  // gives kNoHeight.
  engine::Ray ray{{x, 1000, z}, kDown};
  if (engine::Physics::RaycastNonAlloc(ray, hits, 1500, layerMask) == 0) return kNoHeight;
  return hits[0].point.y;
}

// ---- hierarchy, activity and layers ----

void TransformExtensions::SetVisible(Node* t, bool visible) {
  engine::SceneObject* go = t->sceneObject();
  // Compares the node's own flag, not whether its ancestors are active, and skips the engine call
  // when nothing would change.
  if (go->activeSelf() != visible) go->SetActive(visible);
}

bool TransformExtensions::AddChild(Node* t, Node* obj) {
  // The engine refuses a destroyed parent or a cycle (obj above the node): that is no success.
  return obj && obj->SetParent(t, false);
}

bool TransformExtensions::AddChild(Node* t, Node* obj, const std::string& name) {
  if (!obj) return false;
  Node* part = t->Find(name);
  return part && obj->SetParent(part, false);
}

void TransformExtensions::ClearAllChild(Node* t) {
  // Walks a copy of the child list, so the loop stays valid even if destroying a child alters the
  // original.
  for (Node* c : std::vector<Node*>(t->children())) engine::Object::Destroy(c->sceneObject());
}

int TransformExtensions::SetLayer(Node* t, int layer, bool changeChildren) {
  engine::SceneObject* go = t->sceneObject();
  int old = go->layer;
  // Layers are bits of 32-bit masks: any other number would make every mask test meaningless.
  if (layer < 0 || layer > 31) {
    engine::Log::Error("SetLayer: layer " + std::to_string(layer) + " of " + go->name() + " is not in 0..31");
    return old;
  }
  go->layer = layer;
  // Overwrites the layers of all descendants, whatever they were; the returned value can restore
  // only the node itself.
  if (changeChildren) ForEachDescendant(t, [layer](Node* c) { c->sceneObject()->layer = layer; });
  return old;
}

// The search starts at the node itself, so its own component wins over an ancestor's; past the
// root the result is null.
engine::Component* TransformExtensions::GetNeastComponentInParent(Node* t, const engine::TypeInfo& type) {
  // An active object's ancestors are all active; an inactive one's are searched as they are.
  for (Node* n = t; n; n = n->parent())
    if (engine::Component* c = n->sceneObject()->GetComponent(type)) return c;
  return nullptr;
}

// ---- tweens ----

TransformExtensions::TweenPtr TransformExtensions::Eased(TweenPtr t, engine::Ease ease) {
  // A null tween passes through untouched, so callers can wrap an engine call without testing its
  // result first.
  if (t && ease != engine::Ease::Unset) t->SetEase(ease);
  return t;
}

std::shared_ptr<engine::Tween> TransformExtensions::DORotate(Node* t, float x, float y, float z, float duration,
                                                             engine::Ease ease) {
  return Eased(engine::NodeTweens::DOLocalRotate(t, {x, y, z}, duration, engine::RotateMode::Fast), ease);
}

std::shared_ptr<engine::Tween> TransformExtensions::DOLookAt(Node* t, float x, float y, float z, float duration,
                                                             engine::Ease ease) {
  return Eased(engine::NodeTweens::DOLookAt(t, {x, y, z}, duration), ease);
}

std::shared_ptr<engine::Tween> TransformExtensions::DOScale(Node* t, float x, float y, float z, float duration,
                                                            engine::Ease ease) {
  return Eased(engine::NodeTweens::DOScale(t, {x, y, z}, duration), ease);
}

}  // namespace OrvanClient
