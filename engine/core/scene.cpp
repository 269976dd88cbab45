/*
 * Keeps the scenes and their objects and drives the life cycle of behaviours. World's object map
 * owns the scene objects, while scenes list only their roots and the update list holds references
 * that can go null. Activate runs Awake and OnEnable and enters a behaviour in the update list;
 * RunUpdate then calls Start and Update from that list, and RunLateUpdate follows it. An
 * ActivationBatch postpones activation until the outermost batch closes. Callbacks can create or
 * destroy objects, so loops here work on copies, handles or indexes.
 */
#include "engine/core/scene.h"

#include <unordered_map>

#include "engine/core/scene_access.h"

namespace engine {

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

// Never deleted, so destructors of other statics can still reach it at program exit.
World& W() {
  static World* w = new World();
  return *w;
}

void MoveRootToScene(SceneObject* root, Scene* scene) {
  if (root->scene() == scene) return;
  SceneAccess::roots(*root->scene()).Remove(root);
  SceneAccess::roots(*scene).PushBack(root);
  SceneAccess::SetSceneOf(*root, scene);
}

void DestroyRoots(Scene* s) {
  // Handles are collected first because destroying a root changes the list. A root that was
  // destroyed along with an earlier one no longer resolves and is skipped.
  std::vector<ObjectHandle> hs;
  for (auto* r : s->roots()) hs.push_back(r->handle());
  for (auto h : hs)
    if (Object* o = Object::Resolve(h)) Object::DestroyImmediate(o);
}

}  // namespace

// ---------------- SceneAccess: registry and activation ----------------

Scene* SceneAccess::NewScene(const std::string& name) {
  auto s = std::make_unique<Scene>();
  Scene* raw = s.get();
  raw->name_ = name;
  raw->handle_ = W().nextSceneHandle++;
  W().scenes.push_back(std::move(s));
  return raw;
}

// The object map takes ownership; the scene's root list gets only the raw pointer.
void SceneAccess::Adopt(std::unique_ptr<SceneObject> obj, Scene* scene) {
  SceneObject* raw = obj.get();
  raw->scene_ = scene;
  scene->roots_.PushBack(raw);
  W().objects.emplace(raw, std::move(obj));
}

// Hands ownership to the caller, or returns null for an object that is not registered. The pointer
// is moved out first, so erasing the map node does not destroy the object.
std::unique_ptr<SceneObject> SceneAccess::Release(SceneObject* obj) {
  auto it = W().objects.find(obj);
  if (it == W().objects.end()) return nullptr;
  auto p = std::move(it->second);
  W().objects.erase(it);
  return p;
}

void SceneAccess::Activate(Component* c) {
  if (ActivationBatch::active()) {
    W().pendingActivation.push_back(c->handle());
    return;
  }
  // Awake may destroy the component, so the handle is resolved before c is touched again. If Awake
  // deactivated the owner, OnEnable is not called now.
  ObjectHandle h = c->handle();
  if (!c->awoken_) {
    c->awoken_ = true;
    Guarded("Awake", c, [&] { c->Awake(); });
    if (!Object::Resolve(h) || !c->owner_->activeInHierarchy_) return;
  }
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->enabled_ && !b->enableCalled_) {
      b->enableCalled_ = true;
      // Tracked apart from enableCalled_, so enabling again does not add a second entry and double
      // the updates.
      if (!b->listed_) {
        b->listed_ = true;
        W().updateList.push_back(Ref<Behaviour>(b));
      }
      Guarded("OnEnable", c, [&] { b->OnEnable(); });
    }
  }
}

// ---------------- SceneManager ----------------

Scene* SceneManager::activeScene() {
  if (!W().active) W().active = SceneAccess::NewScene("Main");
  return W().active;
}

Scene* SceneManager::persistentScene() {
  if (!W().persistent) W().persistent = SceneAccess::NewScene("DontDestroyOnLoad");
  return W().persistent;
}

std::vector<Scene*> SceneManager::loadedScenes() {
  // Called for its effect: it creates the active scene when there is none, so the result is not
  // empty.
  activeScene();
  std::vector<Scene*> out;
  for (auto& s : W().scenes) out.push_back(s.get());
  return out;
}

void SceneManager::DontDestroyOnLoad(SceneObject* obj) {
  if (!obj) return;
  // Scenes list roots only, so passing a child moves its whole tree.
  MoveRootToScene(obj->node()->root()->sceneObject(), persistentScene());
}

Scene* SceneManager::LoadScene(const std::string& name) {
  auto& w = W();
  // Copied because callbacks run during the teardown may add scenes and reallocate the vector.
  std::vector<Scene*> old;
  for (auto& s : w.scenes)
    if (s.get() != w.persistent) old.push_back(s.get());
  for (Scene* s : old) {
    DestroyRoots(s);
    SceneAccess::MarkUnloaded(*s);
  }
  // An unloaded scene that still has roots is kept, since those objects point to it.
  std::erase_if(w.scenes, [&](auto& s) { return s.get() != w.persistent && !s->isLoaded() && s->roots().empty(); });
  w.active = SceneAccess::NewScene(name);
  return w.active;
}

size_t SceneManager::objectCount() { return W().objects.size(); }

void SceneManager::DestroyAll() {
  auto& w = W();
  for (auto& s : w.scenes) DestroyRoots(s.get());
  w.scenes.clear();
  w.active = w.persistent = nullptr;
  w.updateList.clear();
  w.pendingActivation.clear();
}

void SceneManager::RunUpdate() {
  auto& list = W().updateList;
  // Dead references are removed only before the loops. Later ones stay as null, so indexes hold
  // and the loops test for null.
  std::erase_if(list, [](const Ref<Behaviour>& r) { return !r; });
  // Start for everything that is due before any Update of this frame; behaviours made during a
  // Start are started in the same pass.
  for (size_t i = 0; i < list.size(); ++i) {
    Behaviour* b = list[i].get();
    if (b && !b->started() && b->isActiveAndEnabled()) SceneAccess::CallStart(*b);
  }
  // Fixed before the updates: a behaviour added by an Update has not been started and waits for
  // the next RunUpdate.
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i].get();
    if (b && b->started() && b->isActiveAndEnabled()) SceneAccess::CallUpdate(*b);
  }
}

void SceneManager::RunLateUpdate() {
  auto& list = W().updateList;
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i].get();
    if (b && b->started() && b->isActiveAndEnabled()) SceneAccess::CallLateUpdate(*b);
  }
}

namespace {
template <typename Fn>
void Broadcast(Fn&& fn) {
  // Iterates over a copy, as a callback may add behaviours to the list. Unlike Update, this also
  // reaches behaviours that have not been started.
  auto list = W().updateList;
  for (auto& r : list)
    if (Behaviour* b = r.get(); b && b->isActiveAndEnabled()) fn(*b);
}
}  // namespace

void SceneManager::BroadcastApplicationPause(bool paused) {
  Broadcast([&](Behaviour& b) { SceneAccess::CallApplicationPause(b, paused); });
}
void SceneManager::BroadcastApplicationFocus(bool focused) {
  Broadcast([&](Behaviour& b) { SceneAccess::CallApplicationFocus(b, focused); });
}
void SceneManager::BroadcastApplicationQuit() {
  Broadcast([](Behaviour& b) { SceneAccess::CallApplicationQuit(b); });
}

// ---------------- ActivationBatch ----------------

ActivationBatch::ActivationBatch() { ++W().batchDepth; }

// With two nested batches the inner one lowers the depth to 1 and returns; the outer one reaches 0
// and activates in queued order. Components destroyed or made inactive meanwhile are dropped.
ActivationBatch::~ActivationBatch() {
  if (--W().batchDepth > 0) return;
  // Moved out first, because an Awake run below may open a batch of its own and queue into the
  // member again.
  auto pending = std::move(W().pendingActivation);
  W().pendingActivation.clear();
  for (ObjectHandle h : pending) {
    auto* c = static_cast<Component*>(Object::Resolve(h));
    if (c && c->sceneObject() && c->sceneObject()->activeInHierarchy()) SceneAccess::Activate(c);
  }
}

bool ActivationBatch::active() { return W().batchDepth > 0; }

}  // namespace engine
