#include "engine/core/scene_object.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/core/timed_calls.h"

namespace engine {

ORVAN_DEFINE_TYPE(Component, Object, "Engine.Component", [](auto&) {})
ORVAN_DEFINE_TYPE(Behaviour, Component, "Engine.Behaviour", [](auto& t) {
  t.Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled);
})
ORVAN_DEFINE_TYPE(Node, Component, "Engine.Node", [](auto& t) {
  t.Property("localPosition", &Node::localPosition, &Node::SetLocalPosition);
  t.Property("localRotation", &Node::localRotation, &Node::SetLocalRotation);
  t.Property("localScale", &Node::localScale, &Node::SetLocalScale);
})
ORVAN_DEFINE_TYPE(SceneObject, Object, "Engine.SceneObject", [](auto& t) {
  t.Field("layer", &SceneObject::layer);
  t.Field("tag", &SceneObject::tag);
})

namespace {

struct World {
  std::vector<std::unique_ptr<Scene>> scenes;
  Scene* active = nullptr;
  Scene* persistent = nullptr;
  std::unordered_map<SceneObject*, std::unique_ptr<SceneObject>> objects;
  std::vector<Ref<Behaviour>> updateList;
  int nextSceneHandle = 1;
  int batchDepth = 0;
  std::vector<ObjectHandle> pendingActivation;
};

World& W() {
  static World* w = new World();
  return *w;
}

}  // namespace

Scene* SceneManager::NewScene(const std::string& name) {
  auto s = std::make_unique<Scene>();
  Scene* raw = s.get();
  raw->name_ = name;
  raw->handle_ = W().nextSceneHandle++;
  W().scenes.push_back(std::move(s));
  return raw;
}

namespace {

template <typename Fn>
void Guarded(const char* what, Object* o, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& ex) {
    Log::Error(std::string(what) + " of " + o->name() + " failed: " + ex.what());
  }
}

std::vector<ObjectHandle> HandlesOf(const std::vector<std::unique_ptr<Component>>& cs) {
  std::vector<ObjectHandle> hs;
  hs.reserve(cs.size());
  for (auto& c : cs) hs.push_back(c->handle());
  return hs;
}


}  // namespace

// ---------------- Component / Behaviour ----------------

Node* Component::node() const { return owner_ ? owner_->node() : nullptr; }

bool Component::isActiveAndEnabled() const {
  return owner_ && owner_->activeInHierarchy() && enabledSelf() && handle().valid();
}

void Component::DestroyNow() {
  if (!owner_) {
    Unregister();
    return;
  }
  if (owner_->dying_) return;  // the scene object's own destruction handles its components
  if (owner_->node_ == this) {
    destroying_ = false;
    Log::Error("Cannot destroy the node of " + owner_->name() + "; destroy the scene object instead");
    return;
  }
  SceneObject* owner = owner_;
  ObjectHandle self = handle();
  if (auto* b = dynamic_cast<Behaviour*>(this)) {
    if (b->enableCalled_) {
      b->enableCalled_ = false;
      Guarded("OnDisable", this, [&] { b->OnDisable(); });
    }
    RoutineScheduler::StopAll(self);
  }
  TimedCalls::CancelAll(self);
  if (!Object::Resolve(self)) return;
  if (awoken_) Guarded("OnDestroy", this, [&] { OnDestroy(); });
  Unregister();
  auto& cs = owner->components_;
  auto it = std::find_if(cs.begin(), cs.end(), [&](auto& p) { return p.get() == this; });
  if (it != cs.end()) cs.erase(it);  // deletes this
}

void Behaviour::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!owner_ || !owner_->activeInHierarchy()) return;
  if (e)
    owner_->Activate(this);
  else
    owner_->Deactivate(this);
}

RoutineHandle Behaviour::StartRoutine(Routine r) { return StartRoutine(std::move(r).ToBody()); }

RoutineHandle Behaviour::StartRoutine(std::unique_ptr<RoutineBody> body) {
  if (!owner_ || !owner_->activeInHierarchy()) {
    Log::Error("Routine couldn't be started because the scene object '" + (owner_ ? owner_->name() : name()) +
               "' is inactive!");
    return {};
  }
  return RoutineScheduler::Start(handle(), std::move(body));
}

void Behaviour::StopRoutine(RoutineHandle h) { RoutineScheduler::Stop(h); }
void Behaviour::StopAllRoutines() { RoutineScheduler::StopAll(handle()); }

void Behaviour::Invoke(const std::string& method, float delay) { InvokeRepeating(method, delay, 0); }

void Behaviour::InvokeRepeating(const std::string& method, float delay, float rate) {
  if (!GetType().FindMethod(method)) {
    Log::Error("Trying to Invoke method: " + GetType().nativeName + "." + method + " couldn't be called.");
    return;
  }
  TimedCalls::Add(handle(), method, delay, rate);
}

void Behaviour::CancelInvoke(const std::string& method) { TimedCalls::Cancel(handle(), method); }
void Behaviour::CancelInvoke() { TimedCalls::CancelAll(handle()); }
bool Behaviour::IsInvoking(const std::string& method) const { return TimedCalls::IsInvoking(handle(), method); }
bool Behaviour::IsInvoking() const { return TimedCalls::IsInvoking(handle()); }

// ---------------- Node ----------------

void Node::MarkChanged() {
  hasChanged = true;
  OnPlacementChanged();
  for (Node* c : children_) c->MarkChanged();
}

void Node::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  MarkChanged();
}

void Node::SetLocalRotation(Quaternion q) {
  localRotation_ = q.Normalized();
  MarkChanged();
}

void Node::SetLocalScale(Vector3 s) {
  localScale_ = s;
  MarkChanged();
}

Vector3 Node::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Node::SetPosition(Vector3 p) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }

Quaternion Node::rotation() const { return parent_ ? (parent_->rotation() * localRotation_).Normalized() : localRotation_; }

void Node::SetRotation(Quaternion q) { SetLocalRotation(parent_ ? parent_->rotation().Inverse() * q : q); }

Vector3 Node::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Matrix4x4 Node::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

void Node::Translate(Vector3 d, bool worldSpace) {
  SetPosition(position() + (worldSpace ? d : TransformDirection(d)));
}

void Node::Rotate(Vector3 e, bool worldSpace) {
  Quaternion q = Quaternion::Euler(e);
  if (worldSpace)
    SetRotation(q * rotation());
  else
    SetLocalRotation(localRotation_ * q);
}

void Node::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 d = target - position();
  if (d.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(d, worldUp));
}

bool Node::IsChildOf(const Node* other) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == other) return true;
  return false;
}

Node* Node::root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

Node* Node::GetChild(int i) const {
  if (i < 0 || i >= childCount()) return nullptr;
  return children_[i];
}

int Node::GetSiblingIndex() const {
  if (!owner_) return 0;
  if (parent_) {
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return static_cast<int>(it - parent_->children_.begin());
  }
  auto& roots = owner_->scene_->roots_;
  auto it = std::find(roots.begin(), roots.end(), owner_);
  return static_cast<int>(it - roots.begin());
}

namespace {
template <typename T>
void MoveTo(std::vector<T>& v, T item, int index) {
  auto it = std::find(v.begin(), v.end(), item);
  if (it == v.end()) return;
  v.erase(it);
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, item);
}
}  // namespace

void Node::SetSiblingIndex(int index) {
  if (!owner_) return;
  if (parent_)
    MoveTo(parent_->children_, this, index);
  else
    MoveTo(owner_->scene_->roots_, owner_, index);
}

void Node::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Node* Node::Find(std::string_view path) const {
  const Node* cur = this;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!seg.empty()) {
      const Node* next = nullptr;
      for (Node* c : cur->children_)
        if (c->owner_ && c->owner_->name() == seg) {
          next = c;
          break;
        }
      if (!next) return nullptr;
      cur = next;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return const_cast<Node*>(cur);
}

void Node::DetachChildren() {
  auto kids = children_;
  for (Node* c : kids) c->SetParent(nullptr, true);
}

bool Node::SetParent(Node* newParent, bool worldPositionStays) {
  if (!owner_) return false;
  if (newParent == parent_) return true;
  if (newParent && (!newParent->owner_ || newParent->owner_->dying_ || !newParent->handle().valid())) {
    Log::Error("SetParent: the new parent of " + owner_->name() + " is destroyed");
    return false;
  }
  if (newParent && newParent->IsChildOf(this)) {
    Log::Error("SetParent: " + owner_->name() + " cannot become a child of its own descendant " +
               newParent->owner_->name());
    return false;
  }
  Vector3 wp = position(), ws = lossyScale();
  Quaternion wr = rotation();

  if (parent_)
    std::erase(parent_->children_, this);
  else
    std::erase(owner_->scene_->roots_, owner_);
  parent_ = newParent;
  if (newParent) {
    newParent->children_.push_back(this);
    if (newParent->owner_->scene_ != owner_->scene_) SceneManager::SetSceneOf(owner_, newParent->owner_->scene_);
  } else {
    owner_->scene_->roots_.push_back(owner_);
  }

  if (worldPositionStays) {
    if (parent_) {
      Vector3 ps = parent_->lossyScale();
      auto div = [](float a, float b) { return std::fabs(b) > 1e-12f ? a / b : a; };
      localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
      localRotation_ = (parent_->rotation().Inverse() * wr).Normalized();
      localPosition_ = parent_->InverseTransformPoint(wp);
    } else {
      localScale_ = ws;
      localRotation_ = wr;
      localPosition_ = wp;
    }
  }
  MarkChanged();
  OnParentChanged();
  owner_->UpdateActiveInHierarchy(parent_ ? parent_->owner_->activeInHierarchy() : true);
  return true;
}

// ---------------- SceneObject ----------------

SceneObject* SceneObject::Create(std::string name, Scene* scene) { return Create(std::move(name), Node::StaticType(), scene); }

SceneObject* SceneObject::Create(std::string name, const TypeInfo& nodeType, Scene* scene) {
  const TypeInfo* nt = &nodeType;
  if (!nt->IsSubclassOf(Node::StaticType()) || !nt->factory) {
    Log::Error("SceneObject::Create: " + nt->name + " is not a node type; using Engine.Node");
    nt = &Node::StaticType();
  }
  std::unique_ptr<SceneObject> obj(new SceneObject());
  obj->SetName(std::move(name));
  auto nodeObj = nt->factory();
  Node* node = static_cast<Node*>(nodeObj.release());
  node->owner_ = obj.get();
  node->SetName(obj->name());
  obj->node_ = node;
  obj->components_.emplace_back(node);
  SceneObject* raw = obj.get();
  if (!scene) scene = SceneManager::activeScene();
  SceneManager::Adopt(std::move(obj), scene);
  raw->Activate(node);
  return raw;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Node* p = node_->parent_;
  UpdateActiveInHierarchy(p ? p->owner_->activeInHierarchy() : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  bool now = activeSelf_ && parentActive;
  if (now == activeInHierarchy_ || dying_) return;
  activeInHierarchy_ = now;
  ObjectHandle self = handle();
  for (ObjectHandle h : HandlesOf(components_)) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (!c) continue;
    if (now) {
      Activate(c);
    } else {
      Deactivate(c);
      RoutineScheduler::StopAll(h);
    }
    if (!Object::Resolve(self) || activeInHierarchy_ != now) return;  // a callback changed things
  }
  auto kids = node_->children_;
  std::vector<ObjectHandle> kidHandles;
  for (Node* k : kids) kidHandles.push_back(k->owner_->handle());
  for (ObjectHandle kh : kidHandles)
    if (auto* k = static_cast<SceneObject*>(Object::Resolve(kh))) k->UpdateActiveInHierarchy(activeInHierarchy_);
}

void SceneObject::Activate(Component* c) {
  if (ActivationBatch::active()) {
    W().pendingActivation.push_back(c->handle());
    return;
  }
  ObjectHandle h = c->handle();
  if (!c->awoken_) {
    c->awoken_ = true;
    Guarded("Awake", c, [&] { c->Awake(); });
    if (!Object::Resolve(h) || !activeInHierarchy_) return;
  }
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->enabled_ && !b->enableCalled_) {
      b->enableCalled_ = true;
      SceneManager::ListForUpdate(b);
      Guarded("OnEnable", c, [&] { b->OnEnable(); });
    }
  }
}

void SceneObject::Deactivate(Component* c) {
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->enableCalled_) {
      b->enableCalled_ = false;
      Guarded("OnDisable", c, [&] { b->OnDisable(); });
    }
  }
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
  auto o = type.factory();
  auto* c = static_cast<Component*>(o.release());
  c->owner_ = this;
  c->SetName(name());
  components_.emplace_back(c);
  ObjectHandle h = c->handle();
  if (activeInHierarchy_) Activate(c);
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
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (Component* c = GetComponent(type)) return c;
  for (Node* k : node_->children_)
    if (Component* c = k->owner_->GetComponentInChildren(type, includeInactive)) return c;
  return nullptr;
}

std::vector<Component*> SceneObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  std::function<void(const SceneObject*)> walk = [&](const SceneObject* o) {
    if (!includeInactive && !o->activeInHierarchy_) return;
    for (Component* c : o->GetComponents(type)) out.push_back(c);
    for (Node* k : o->node_->children_) walk(k->owner_);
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
      any = true;
      Guarded(method.c_str(), c, [&] { m->call(*c, arg); });
    }
  }
  return any;
}

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  std::string_view p = nameOrPath;
  bool path = p.find('/') != std::string_view::npos;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  for (Scene* s : SceneManager::loadedScenes()) {
    for (SceneObject* r : s->roots_) {
      if (path) {
        size_t slash = p.find('/');
        std::string_view head = p.substr(0, slash);
        if (r->name() != head) continue;
        Node* n = slash == std::string_view::npos ? r->node_ : r->node_->Find(p.substr(slash + 1));
        if (n && n->owner_->activeInHierarchy_) return n->owner_;
        continue;
      }
      std::function<SceneObject*(SceneObject*)> walk = [&](SceneObject* o) -> SceneObject* {
        if (!o->activeInHierarchy_) return nullptr;
        if (o->name() == p) return o;
        for (Node* k : o->node_->children_)
          if (auto* f = walk(k->owner_)) return f;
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
  // OnDisable for what is enabled, children first, before anything is gone
  if (activeInHierarchy_) {
    UpdateActiveInHierarchy(false);
    if (!Object::Resolve(self)) return;
  }
  dying_ = true;
  auto kids = node_->children_;
  std::vector<ObjectHandle> kidHandles;
  for (Node* k : kids) kidHandles.push_back(k->owner_->handle());
  for (ObjectHandle kh : kidHandles)
    if (Object* k = Object::Resolve(kh)) DestroyImmediate(k);
  for (ObjectHandle h : HandlesOf(components_)) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (!c) continue;
    RoutineScheduler::StopAll(h);
    TimedCalls::CancelAll(h);
    if (c->awoken_) Guarded("OnDestroy", c, [&] { c->OnDestroy(); });
  }
  for (auto& c : components_) c->Unregister();
  if (node_->parent_)
    std::erase(node_->parent_->children_, node_);
  else if (scene_)
    std::erase(scene_->roots_, this);
  node_->parent_ = nullptr;
  Unregister();
  auto keep = SceneManager::Release(this);  // deleted here
}

// ---------------- SceneManager ----------------

Scene* SceneManager::activeScene() {
  if (!W().active) W().active = SceneManager::NewScene("Main");
  return W().active;
}

Scene* SceneManager::persistentScene() {
  if (!W().persistent) W().persistent = SceneManager::NewScene("DontDestroyOnLoad");
  return W().persistent;
}

std::vector<Scene*> SceneManager::loadedScenes() {
  activeScene();
  std::vector<Scene*> out;
  for (auto& s : W().scenes) out.push_back(s.get());
  return out;
}

void SceneManager::Adopt(std::unique_ptr<SceneObject> obj, Scene* scene) {
  SceneObject* raw = obj.get();
  raw->scene_ = scene;
  scene->roots_.push_back(raw);
  W().objects.emplace(raw, std::move(obj));
}

std::unique_ptr<SceneObject> SceneManager::Release(SceneObject* obj) {
  auto it = W().objects.find(obj);
  if (it == W().objects.end()) return nullptr;
  auto p = std::move(it->second);
  W().objects.erase(it);
  return p;
}

void SceneManager::MoveRootToScene(SceneObject* root, Scene* scene) {
  if (root->scene_ == scene) return;
  std::erase(root->scene_->roots_, root);
  scene->roots_.push_back(root);
  SetSceneOf(root, scene);
}

void SceneManager::SetSceneOf(SceneObject* obj, Scene* scene) {
  obj->scene_ = scene;
  for (Node* c : obj->node_->children_) SetSceneOf(c->owner_, scene);
}

void SceneManager::DontDestroyOnLoad(SceneObject* obj) {
  if (!obj) return;
  MoveRootToScene(obj->node()->root()->sceneObject(), persistentScene());
}

Scene* SceneManager::LoadScene(const std::string& name) {
  auto& w = W();
  std::vector<Scene*> old;
  for (auto& s : w.scenes)
    if (s.get() != w.persistent) old.push_back(s.get());
  for (Scene* s : old) {
    auto roots = s->roots_;
    std::vector<ObjectHandle> hs;
    for (auto* r : roots) hs.push_back(r->handle());
    for (auto h : hs)
      if (Object* o = Object::Resolve(h)) Object::DestroyImmediate(o);
    s->loaded_ = false;
  }
  std::erase_if(w.scenes, [&](auto& s) { return s.get() != w.persistent && !s->loaded_ && s->roots_.empty(); });
  w.active = NewScene(name);
  return w.active;
}

size_t SceneManager::objectCount() { return W().objects.size(); }

void SceneManager::DestroyAll() {
  auto& w = W();
  for (auto& s : w.scenes) {
    std::vector<ObjectHandle> hs;
    for (auto* r : s->roots_) hs.push_back(r->handle());
    for (auto h : hs)
      if (Object* o = Object::Resolve(h)) Object::DestroyImmediate(o);
  }
  w.scenes.clear();
  w.active = w.persistent = nullptr;
  w.updateList.clear();
  w.pendingActivation.clear();
}

void SceneManager::ListForUpdate(Behaviour* b) {
  if (b->listed_) return;
  b->listed_ = true;
  W().updateList.push_back(Ref<Behaviour>(b));
}

void SceneManager::RunUpdate() {
  auto& list = W().updateList;
  std::erase_if(list, [](const Ref<Behaviour>& r) { return !r; });
  // Start for everything that is due before any Update of this frame; behaviours made during a
  // Start are started in the same pass.
  for (size_t i = 0; i < list.size(); ++i) {
    Behaviour* b = list[i].get();
    if (b && !b->started_ && b->isActiveAndEnabled()) {
      b->started_ = true;
      Guarded("Start", b, [&] { b->Start(); });
    }
  }
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i].get();
    if (b && b->started_ && b->isActiveAndEnabled()) Guarded("Update", b, [&] { b->Update(); });
  }
}

void SceneManager::RunLateUpdate() {
  auto& list = W().updateList;
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i].get();
    if (b && b->started_ && b->isActiveAndEnabled()) Guarded("LateUpdate", b, [&] { b->LateUpdate(); });
  }
}

namespace {
template <typename Fn>
void Broadcast(Fn&& fn) {
  auto list = W().updateList;
  for (auto& r : list)
    if (Behaviour* b = r.get(); b && b->isActiveAndEnabled()) fn(b);
}
}  // namespace

void SceneManager::BroadcastApplicationPause(bool paused) {
  Broadcast([&](Behaviour* b) { Guarded("OnApplicationPause", b, [&] { b->OnApplicationPause(paused); }); });
}
void SceneManager::BroadcastApplicationFocus(bool focused) {
  Broadcast([&](Behaviour* b) { Guarded("OnApplicationFocus", b, [&] { b->OnApplicationFocus(focused); }); });
}
void SceneManager::BroadcastApplicationQuit() {
  Broadcast([&](Behaviour* b) { Guarded("OnApplicationQuit", b, [&] { b->OnApplicationQuit(); }); });
}

// ---------------- ActivationBatch ----------------

ActivationBatch::ActivationBatch() { ++W().batchDepth; }

ActivationBatch::~ActivationBatch() {
  if (--W().batchDepth > 0) return;
  auto pending = std::move(W().pendingActivation);
  W().pendingActivation.clear();
  for (ObjectHandle h : pending) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (c && c->sceneObject() && c->sceneObject()->activeInHierarchy_) c->sceneObject()->Activate(c);
  }
}

bool ActivationBatch::active() { return W().batchDepth > 0; }

// ---------------- Instantiate ----------------

namespace {

struct HandleHash {
  size_t operator()(const ObjectHandle& h) const { return (size_t(h.slot) << 32) ^ h.gen; }
};
using HandleMap = std::unordered_map<ObjectHandle, ObjectHandle, HandleHash>;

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
    if (c.get() == src->node() || !c->handle().valid()) continue;
    Component* d = dst->AddComponent(c->GetType());
    if (!d) continue;
    map[c->handle()] = d->handle();
    pairs.emplace_back(c.get(), d);
  }
  for (Node* k : src->node()->children()) {
    SceneObject* kc = CloneTree(k->sceneObject(), scene, map, pairs);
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
  if (parent) root->node()->SetParent(parent, worldPositionStays);
  return root;
}

}  // namespace engine
