#pragma once
// Components: what a scene object is made of. Its node (placement in the hierarchy) is component 0;
// a Behaviour adds an enabled flag, per-frame calls, routines and timed calls.
//
// Lifecycle of a component, as the frame loop drives it:
//   Awake (once, when its scene object is first active in the hierarchy)
//   OnEnable (each time it becomes enabled and active) -> Start (once, before its first Update)
//   Update / LateUpdate every frame while enabled and active
//   OnDisable (each time it stops being enabled and active) -> OnDestroy (once, if it woke)
//
// Modules add components of their own (renderers, UI graphics) by deriving from Component or
// Behaviour and overriding the protected hooks; the scene machinery calls them.
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"

namespace engine {

class SceneObject;
class Node;
class SceneAccess;

class Component : public Object {
  ORVAN_TYPE(Component)
 public:
  SceneObject* sceneObject() const { return owner_; }
  Node* node() const;
  // Enabled flag of behaviours; plain components are always enabled.
  virtual bool enabledSelf() const { return true; }
  bool isActiveAndEnabled() const;

  // The first component of the type on the same scene object; nullptr when none.
  Component* GetComponent(const TypeInfo& type) const;
  template <typename T>
  T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }

 protected:
  virtual void Awake() {}
  virtual void OnDestroy() {}
  // This component's node or one of its ancestors moved, turned, was scaled or changed parent.
  // Node kinds get it for themselves; other components get it while they watch placement.
  virtual void OnPlacementChanged() {}
  // Asks for OnPlacementChanged on every placement change of the node (colliders that follow it).
  // Plain nodes without watchers keep their tight change walk.
  void WatchPlacement(bool watch);
  void DestroyNow() override;

 private:
  friend class SceneAccess;
  SceneObject* owner_ = nullptr;
  bool awoken_ = false;
  bool watchesPlacement_ = false;
};

class Behaviour : public Component {
  ORVAN_TYPE(Behaviour)
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool enabledSelf() const override { return enabled_; }

  // Routines run on this behaviour; they end when it is destroyed or its object deactivated.
  RoutineHandle StartRoutine(Routine r);
  RoutineHandle StartRoutine(std::unique_ptr<RoutineBody> body);
  void StopRoutine(RoutineHandle h);
  void StopAllRoutines();

  // Timed calls of reflected methods by name, in game time.
  void Invoke(const std::string& method, float delay);
  void InvokeRepeating(const std::string& method, float delay, float rate);
  void CancelInvoke(const std::string& method);
  void CancelInvoke();
  bool IsInvoking(const std::string& method) const;
  bool IsInvoking() const;

  bool started() const { return started_; }

 protected:
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationFocus(bool focused) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class SceneAccess;
  bool enabled_ = true;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool listed_ = false;        // in the update list
};

}  // namespace engine
