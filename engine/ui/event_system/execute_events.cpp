/*
 * Decides which components may get an event, finds an object's parent for the climb up the
 * hierarchy, and wraps each handler call so that a std::exception is logged instead of ending the
 * send.
 */
#include "engine/ui/event_system/execute_events.h"

#include "engine/core/log.h"

namespace engine {

bool ExecuteEvents::Receives(Component* c) {
  SceneObject* so = c->sceneObject();
  return so && so->activeInHierarchy() && !c->destroying() && c->isActiveAndEnabled();
}

// Gathers weak handles before any handler runs, so handlers can change the object's components
// without disturbing the list being walked.
void ExecuteEvents::Collect(SceneObject* target, std::vector<Ref<Component>>& out, bool (*match)(Component*)) {
  if (!target || target->destroying() || !target->activeInHierarchy()) return;
  for (const auto& c : target->components())
    if (match(c.get()) && Receives(c.get())) out.emplace_back(c.get());
}

SceneObject* ExecuteEvents::Parent(SceneObject* so) {
  Node* parent = so->node() ? so->node()->parent() : nullptr;
  return parent ? parent->sceneObject() : nullptr;
}

void ExecuteEvents::Call(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& ex) {
    Log::Error(std::string("event handler failed: ") + ex.what());
  }
}

}  // namespace engine
