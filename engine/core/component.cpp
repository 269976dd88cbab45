/*
 * Implements what components share: reaching their scene object, being destroyed, and running
 * routines and timed calls. A component finds its node and siblings through its owner, and without
 * an owner those lookups give nullptr. Routines and timed calls are filed under the component's
 * handle, which is how destruction finds and ends them. Activation and detaching are left to
 * SceneAccess.
 */
#include "engine/core/component.h"

#include "engine/core/log.h"
#include "engine/core/scene_access.h"
#include "engine/core/timed_calls.h"

namespace engine {

ORVAN_DEFINE_TYPE(Component, Object, "Engine.Component", [](auto&) {})
ORVAN_DEFINE_TYPE(Behaviour, Component, "Engine.Behaviour", [](auto& t) {
  t.Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled);
})

// ---------------- Component ----------------

Node* Component::node() const { return owner_ ? owner_->node() : nullptr; }

bool Component::isActiveAndEnabled() const {
  return owner_ && owner_->activeInHierarchy() && enabledSelf() && handle().valid();
}

Component* Component::GetComponent(const TypeInfo& type) const {
  return owner_ ? owner_->GetComponent(type) : nullptr;
}

void Component::WatchPlacement(bool watch) {
  Node* n = node();
  // Repeated requests are ignored, so the node's watcher count changes by exactly one each way. A
  // node does not register as a watcher of itself.
  if (watch == watchesPlacement_ || !n || n == this) return;
  watchesPlacement_ = watch;
  SceneAccess::AddPlacementWatcher(*n, watch ? 1 : -1);
}

// The order matters: the behaviour is disabled and its routines stopped first, then its timed
// calls go, then OnDestroy runs, and the owner is let go last.
void Component::DestroyNow() {
  if (!owner_) {
    Unregister();
    return;
  }
  if (SceneAccess::dying(*owner_)) return;  // the scene object's own destruction handles its components
  if (owner_->node() == this) {
    // The node lives as long as its scene object, so the destroy mark is taken back and the
    // component stays in use.
    destroying_ = false;
    Log::Error("Cannot destroy the node of " + owner_->name() + "; destroy the scene object instead");
    return;
  }
  ObjectHandle self = handle();
  if (dynamic_cast<Behaviour*>(this)) {
    SceneAccess::Deactivate(this);
    RoutineScheduler::StopAll(self);
  }
  TimedCalls::CancelAll(self);
  // Deactivating can run script code that destroys this component; the handle tells whether it
  // still exists before any member is touched again.
  if (!Object::Resolve(self)) return;
  SceneAccess::CallOnDestroy(*this);
  // Has to precede Detach, because the node is found through the owner.
  WatchPlacement(false);
  Unregister();
  SceneAccess::Detach(this);  // deletes this
}

// ---------------- Behaviour ----------------

void Behaviour::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // On an inactive object only the flag changes.
  if (!sceneObject() || !sceneObject()->activeInHierarchy()) return;
  if (e)
    SceneAccess::Activate(this);
  else
    SceneAccess::Deactivate(this);
}

RoutineHandle Behaviour::StartRoutine(Routine r) { return StartRoutine(std::move(r).ToBody()); }

RoutineHandle Behaviour::StartRoutine(std::unique_ptr<RoutineBody> body) {
  SceneObject* owner = sceneObject();
  // Only the object's active state counts; a disabled behaviour on an active object can still
  // start routines.
  if (!owner || !owner->activeInHierarchy()) {
    Log::Error("Routine couldn't be started because the scene object '" + (owner ? owner->name() : name()) +
               "' is inactive!");
    return {};
  }
  return RoutineScheduler::Start(handle(), std::move(body));
}

void Behaviour::StopRoutine(RoutineHandle h) { RoutineScheduler::Stop(h); }
void Behaviour::StopAllRoutines() { RoutineScheduler::StopAll(handle()); }

// Uses a rate of 0 and shares the check that the method exists.
void Behaviour::Invoke(const std::string& method, float delay) { InvokeRepeating(method, delay, 0); }

void Behaviour::InvokeRepeating(const std::string& method, float delay, float rate) {
  // The name is looked up now, so a misspelt method is logged at the call and not when the delay
  // ends.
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

}  // namespace engine
