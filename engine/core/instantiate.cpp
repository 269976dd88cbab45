/*
 * Copies a scene object tree in two passes. The first creates the objects, components and nodes
 * and records which original handle belongs to which copy. The second copies the reflected field
 * values between the recorded pairs, translating handles through that map. The clone joins its
 * parent only after this.
 */
#include "engine/core/instantiate.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace engine {

namespace {

struct HandleHash {
  // With a 64-bit size_t the slot fills the upper half: slot 3, gen 7 hashes to 0x300000007.
  size_t operator()(const ObjectHandle& h) const { return (size_t(h.slot) << 32) ^ h.gen; }
};
using HandleMap = std::unordered_map<ObjectHandle, ObjectHandle, HandleHash>;

// Lists are walked recursively, so handles in nested lists are translated too. A handle without a
// map entry stays as it is and keeps pointing outside the clone.
void Remap(FieldValue& v, const HandleMap& map) {
  if (auto* h = std::get_if<ObjectHandle>(&v.v)) {
    auto it = map.find(*h);
    if (it != map.end()) *h = it->second;
  } else if (auto* l = std::get_if<FieldList>(&v.v)) {
    for (auto& x : *l) Remap(x, map);
  }
}

SceneObject* CloneTree(SceneObject* src, Scene* scene, HandleMap& map,
                       std::vector<std::pair<Component*, Component*>>& pairs) {
  SceneObject* dst = SceneObject::Create(src->name(), src->node()->GetType(), scene);
  dst->layer = src->layer;
  dst->tag = src->tag;
  map[src->handle()] = dst->handle();
  map[src->node()->handle()] = dst->node()->handle();
  pairs.emplace_back(src->node(), dst->node());
  for (auto& c : src->components()) {
    // Create has already made the node, and its pair is recorded above, so adding it here would
    // duplicate it.
    if (c.get() == src->node() || !c->handle().valid()) continue;
    Component* d = dst->AddComponent(c->GetType());
    // A component that could not be added gets no map entry, so references to it still name the
    // original.
    if (!d) continue;
    map[c->handle()] = d->handle();
    pairs.emplace_back(c.get(), d);
  }
  for (Node* k : src->node()->children()) {
    SceneObject* kc = CloneTree(k->sceneObject(), scene, map, pairs);
    // The local placement is not copied yet, so there is no world placement worth keeping here.
    kc->node()->SetParent(dst->node(), false);
  }
  dst->SetActive(src->activeSelf());
  return dst;
}

}  // namespace

SceneObject* Instantiate(SceneObject* original, Node* parent, bool worldPositionStays) {
  if (!original || !original->handle().valid()) {
    Log::Error("Instantiate: the original object is absent");
    return nullptr;
  }
  ActivationBatch batch;
  HandleMap map;
  std::vector<std::pair<Component*, Component*>> pairs;
  Scene* scene = parent ? parent->sceneObject()->scene() : SceneManager::activeScene();
  SceneObject* root = CloneTree(original, scene, map, pairs);
  root->SetName(original->name() + "(Clone)");
  root->node()->SetName(root->name());
  // This must wait until the whole tree is cloned: a field in the first child may refer to the
  // last one, whose handle is in the map only then.
  for (auto& [s, d] : pairs) {
    for (const FieldInfo* f : s->GetType().AllFields()) {
      FieldValue v = f->get(*s);
      Remap(v, map);
      f->set(*d, v);
    }
  }
  // the scene object's own fields
  for (auto& [sh, dh] : map) {
    auto* so = dynamic_cast<SceneObject*>(Object::Resolve(sh));
    auto* dobj = dynamic_cast<SceneObject*>(Object::Resolve(dh));
    if (so && dobj) {
      dobj->layer = so->layer;
      dobj->tag = so->tag;
    }
  }
  // Attaching comes after the field copy because the copy writes the local placement. Done
  // earlier, it would overwrite the values SetParent computes when worldPositionStays is true.
  if (parent) root->node()->SetParent(parent, worldPositionStays);
  return root;
}

}  // namespace engine
