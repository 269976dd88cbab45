#pragma once
// The scene machinery's one way into the private state of components, nodes, scene objects and
// scenes: the few operations that cross those classes (attaching a component, the hierarchy
// lists, activation, the lifecycle calls, the object registry). Each of those classes names it as
// its only friend. Only the scene files of engine/core include this header; modules that add
// node kinds or components (rect nodes, renderers, UI graphics) derive from Node, Component or
// Behaviour and use their public and protected members.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace engine {

// Runs a lifecycle call or a message; what it throws is logged, never passed on to the frame loop.
template <typename Fn>
void Guarded(const char* what, Object* o, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& ex) {
    Log::Error(std::string(what) + " of " + o->name() + " failed: " + ex.what());
  }
}

class SceneAccess {
 public:
  // ---- ownership
  // Gives the component to the scene object (which then owns it) under the object's name.
  static void Attach(SceneObject& so, Component* c) {
    c->owner_ = &so;
    c->SetName(so.name());
    so.components_.emplace_back(c);
  }
  // Removes the component from its scene object's list, which deletes it.
  static void Detach(Component* c) {
    auto& cs = c->owner_->components_;
    auto it = std::find_if(cs.begin(), cs.end(), [&](auto& p) { return p.get() == c; });
    if (it != cs.end()) cs.erase(it);
  }
  static bool dying(const SceneObject& so) { return so.dying_; }
  static void Unregister(Component& c) { c.Unregister(); }

  // ---- hierarchy
  static SiblingList<SceneObject>& roots(Scene& s) { return s.roots_; }
  // The object and its subtree now belong to `scene`.
  static void SetSceneOf(SceneObject& so, Scene* scene) {
    so.scene_ = scene;
    for (Node* c : so.node_->children_) SetSceneOf(*c->sceneObject(), scene);
  }
  // Takes the node out of the hierarchy (its parent's children or its scene's roots).
  static void Unlink(Node& n) {
    n.Unlink();
    n.parent_ = nullptr;
  }
  static void UpdateActiveInHierarchy(SceneObject& so, bool parentActive) { so.UpdateActiveInHierarchy(parentActive); }

  // ---- object registry (scene.cpp)
  static Scene* NewScene(const std::string& name);
  static void MarkUnloaded(Scene& s) { s.loaded_ = false; }
  // The scene manager takes ownership; the object becomes a root of `scene`.
  static void Adopt(std::unique_ptr<SceneObject> obj, Scene* scene);
  // Hands ownership back (to be deleted); nullptr when the manager does not hold it.
  static std::unique_ptr<SceneObject> Release(SceneObject* obj);

  // ---- lifecycle
  // Awake once, then OnEnable when the behaviour is enabled; waits for the end of an
  // ActivationBatch when one is open (scene.cpp).
  static void Activate(Component* c);
  // OnDisable when OnEnable ran.
  static void Deactivate(Component* c) {
    auto* b = dynamic_cast<Behaviour*>(c);
    if (b && b->enableCalled_) {
      b->enableCalled_ = false;
      Guarded("OnDisable", c, [&] { b->OnDisable(); });
    }
  }
  // OnDestroy when the component woke.
  static void CallOnDestroy(Component& c) {
    if (c.awoken_) Guarded("OnDestroy", &c, [&] { c.OnDestroy(); });
  }
  static bool watchesPlacement(const Component& c) { return c.watchesPlacement_; }
  static void AddPlacementWatcher(Node& n, int delta) {
    n.placementWatchers_ = static_cast<unsigned short>(n.placementWatchers_ + delta);
    n.hooks_ = -1;  // worked out again on the next change
  }
  static void CallPlacementChanged(Component& c) { Guarded("OnPlacementChanged", &c, [&] { c.OnPlacementChanged(); }); }
  static void CallStart(Behaviour& b) {
    b.started_ = true;
    Guarded("Start", &b, [&] { b.Start(); });
  }
  static void CallUpdate(Behaviour& b) { Guarded("Update", &b, [&] { b.Update(); }); }
  static void CallLateUpdate(Behaviour& b) { Guarded("LateUpdate", &b, [&] { b.LateUpdate(); }); }
  static void CallApplicationPause(Behaviour& b, bool paused) {
    Guarded("OnApplicationPause", &b, [&] { b.OnApplicationPause(paused); });
  }
  static void CallApplicationFocus(Behaviour& b, bool focused) {
    Guarded("OnApplicationFocus", &b, [&] { b.OnApplicationFocus(focused); });
  }
  static void CallApplicationQuit(Behaviour& b) { Guarded("OnApplicationQuit", &b, [&] { b.OnApplicationQuit(); }); }
};

}  // namespace engine
