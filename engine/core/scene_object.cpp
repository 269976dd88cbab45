/*
 * Makes scene objects, switches them on and off through the hierarchy, finds components and
 * objects, and takes objects apart. Create hands the new object to the scene manager, which owns
 * it from then on, and returns a raw pointer. Activation flows downward: SetActive changes one
 * object's own flag, then UpdateActiveInHierarchy carries the result to its components and on to
 * its children. Destruction uses the same walk to switch the subtree off before taking it apart.
 * Lifecycle calls and messages can change the hierarchy, so the loops that make them walk copied
 * handles and resolve each one just before use.
 */
#include "engine/core/scene_object.h"

#include <functional>

#include "engine/core/log.h"
#include "engine/core/scene_access.h"
#include "engine/core/timed_calls.h"

namespace engine {

ORVAN_DEFINE_TYPE(SceneObject, Object, "Engine.SceneObject", [](auto& t) {
  t.Field("layer", &SceneObject::layer);
  t.Field("tag", &SceneObject::tag);
})

namespace {

// Lifecycle calls may destroy components; walking handles instead of pointers notices that.
std::vector<ObjectHandle> HandlesOf(const std::vector<std::unique_ptr<Component>>& cs) {
  std::vector<ObjectHandle> hs;
  hs.reserve(cs.size());
  for (auto& c : cs) hs.push_back(c->handle());
  return hs;
}

// A snapshot: a child that a callback moves elsewhere is still visited, and one added meanwhile is
// not.
std::vector<ObjectHandle> ChildObjectHandles(const Node* n) {
  std::vector<ObjectHandle> hs;
  hs.reserve(n->children().size());
  for (Node* k : n->children()) hs.push_back(k->sceneObject()->handle());
  return hs;
}

}  // namespace

SceneObject* SceneObject::Create(std::string name, Scene* scene) { return Create(std::move(name), Node::StaticType(), scene); }

SceneObject* SceneObject::Create(std::string name, const TypeInfo& nodeType, Scene* scene) {
  const TypeInfo* nt = &nodeType;
  if (!nt->IsSubclassOf(Node::StaticType()) || !nt->factory) {
    Log::Error("SceneObject::Create: " + nt->name + " is not a node type; using Engine.Node");
    nt = &Node::StaticType();
  }
  std::unique_ptr<SceneObject> obj(new SceneObject());
  // Named before Attach, which copies the object's name to the node.
  obj->SetName(std::move(name));
  Node* node = static_cast<Node*>(nt->factory().release());
  SceneAccess::Attach(*obj, node);
  obj->node_ = node;
  // Kept because the move into Adopt empties obj.
  SceneObject* raw = obj.get();
  if (!scene) scene = SceneManager::activeScene();
  SceneAccess::Adopt(std::move(obj), scene);
  SceneAccess::Activate(node);
  return raw;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Node* p = node_->parent();
  // A root counts as having an active parent. Under an inactive parent only activeSelf_ changes,
  // and the walk stops at once.
  UpdateActiveInHierarchy(p ? p->sceneObject()->activeInHierarchy() : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  bool now = activeSelf_ && parentActive;
  // An unchanged result ends the walk here, since the children depend on nothing else above them.
  if (now == activeInHierarchy_ || dying_) return;
  // Set before the callbacks, so they see the new state and a nested change shows up in the check
  // below.
  activeInHierarchy_ = now;
  ObjectHandle self = handle();
  for (ObjectHandle h : HandlesOf(components_)) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (!c) continue;
    if (now) {
      SceneAccess::Activate(c);
    } else {
      SceneAccess::Deactivate(c);
      // Routines stop after OnDisable has run. This walk cancels no timed calls; DestroyNow does
      // that.
      RoutineScheduler::StopAll(h);
    }
    // The handle is tested first because this object may be gone. If an Awake switches the object
    // off again, the nested walk has done the work and the remaining components must not wake.
    if (!Object::Resolve(self) || activeInHierarchy_ != now) return;  // a callback changed things
  }
  for (ObjectHandle kh : ChildObjectHandles(node_))
    if (auto* k = static_cast<SceneObject*>(Object::Resolve(kh))) k->UpdateActiveInHierarchy(activeInHierarchy_);
}

Component* SceneObject::AddComponent(const TypeInfo& type) {
  if (dying_) return nullptr;
  if (!type.IsSubclassOf(Component::StaticType()) || !type.factory) {
    Log::Error("AddComponent: " + type.name + " is not a component type that can be made");
    return nullptr;
  }
  if (type.IsSubclassOf(Node::StaticType())) {
    Log::Error("AddComponent: " + name() + " already has its node");
    return nullptr;
  }
  auto* c = static_cast<Component*>(type.factory().release());
  SceneAccess::Attach(*this, c);
  // Awake may destroy the component, so the result is resolved again and can be nullptr.
  ObjectHandle h = c->handle();
  if (activeInHierarchy_) SceneAccess::Activate(c);
  return static_cast<Component*>(Object::Resolve(h));
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
  for (auto& c : components_)
    if (c->IsA(type) && c->handle().valid()) return c.get();
  return nullptr;
}

std::vector<Component*> SceneObject::GetComponents(const TypeInfo& type) const {
  std::vector<Component*> out;
  for (auto& c : components_)
    if (c->IsA(type) && c->handle().valid()) out.push_back(c.get());
  return out;
}

Component* SceneObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
  // An inactive object hides its whole branch.
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (Component* c = GetComponent(type)) return c;
  for (Node* k : node_->children())
    if (Component* c = k->sceneObject()->GetComponentInChildren(type, includeInactive)) return c;
  return nullptr;
}

std::vector<Component*> SceneObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  std::function<void(const SceneObject*)> walk = [&](const SceneObject* o) {
    if (!includeInactive && !o->activeInHierarchy_) return;
    for (Component* c : o->GetComponents(type)) out.push_back(c);
    for (Node* k : o->node_->children()) walk(k->sceneObject());
  };
  walk(this);
  return out;
}

bool SceneObject::SendMessage(const std::string& method, const std::string& arg) {
  bool any = false;
  for (ObjectHandle h : HandlesOf(components_)) {
    Object* c = Object::Resolve(h);
    if (!c) continue;
    if (const MethodInfo* m = c->GetType().FindMethod(method)) {
      // Set before the call: a method that throws still counts as found.
      any = true;
      Guarded(method.c_str(), c, [&] { m->call(*c, arg); });
    }
  }
  return any;
}

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  std::string_view p = nameOrPath;
  // Decided before the leading slashes go: "/a" matches only roots, while "a" searches whole
  // trees.
  bool path = p.find('/') != std::string_view::npos;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  for (Scene* s : SceneManager::loadedScenes()) {
    for (SceneObject* r : s->roots()) {
      if (path) {
        size_t slash = p.find('/');
        std::string_view head = p.substr(0, slash);
        if (r->name() != head) continue;
        Node* n = slash == std::string_view::npos ? r->node_ : r->node_->Find(p.substr(slash + 1));
        // An inactive match does not end the search, as a later root may have the same name.
        if (n && n->sceneObject()->activeInHierarchy_) return n->sceneObject();
        continue;
      }
      std::function<SceneObject*(SceneObject*)> walk = [&](SceneObject* o) -> SceneObject* {
        if (!o->activeInHierarchy_) return nullptr;
        if (o->name() == p) return o;
        for (Node* k : o->node_->children())
          if (auto* f = walk(k->sceneObject())) return f;
        return nullptr;
      };
      if (auto* f = walk(r)) return f;
    }
  }
  return nullptr;
}

void SceneObject::DestroyNow() {
  if (dying_) return;
  destroying_ = true;
  ObjectHandle self = handle();
  // OnDisable for what is enabled, its own before its children's, before anything is gone
  if (activeInHierarchy_) {
    UpdateActiveInHierarchy(false);
    // An OnDisable may already have destroyed this object.
    if (!Object::Resolve(self)) return;
  }
  // Not earlier: UpdateActiveInHierarchy ignores a dying object, so OnDisable would be skipped.
  dying_ = true;
  for (ObjectHandle kh : ChildObjectHandles(node_))
    if (Object* k = Object::Resolve(kh)) DestroyImmediate(k);
  for (ObjectHandle h : HandlesOf(components_)) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (!c) continue;
    RoutineScheduler::StopAll(h);
    TimedCalls::CancelAll(h);
    SceneAccess::CallOnDestroy(*c);
  }
  // Only after every OnDestroy, so that components can still resolve one another there.
  for (auto& c : components_) SceneAccess::Unregister(*c);
  SceneAccess::Unlink(*node_);
  Unregister();
  // Nothing after this may touch a member.
  auto keep = SceneAccess::Release(this);  // deleted here
}

}  // namespace engine
