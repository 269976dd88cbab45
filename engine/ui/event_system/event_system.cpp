/*
 * Picks one current system among the enabled ones and runs its input module once per frame, keeps
 * the selected object, and sorts what the ray casters find. Each enabled system installs a frame
 * hook, but the hook acts only for the system that current() returns. Process gives every live
 * module its update, settles which one is active, and lets that one process the frame. Handlers
 * run synchronously inside a selection change, so a flag guards it against nested calls.
 */
#include "engine/ui/event_system/event_system.h"

#include <algorithm>

#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/ui/event_system/base_input_module.h"
#include "engine/ui/event_system/execute_events.h"

namespace engine {

ORVAN_DEFINE_TYPE(EventSystem, Behaviour, "Engine.EventSystems.EventSystem", [](auto& t) {
  t.Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);
  t.Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
  t.Field("sendNavigationEvents", &EventSystem::sendNavigationEvents);
})

namespace {
// Enabled systems, in the order they were enabled; the first is current unless one was set.
std::vector<Ref<EventSystem>>& Systems() {
  static std::vector<Ref<EventSystem>> list;
  return list;
}
Ref<EventSystem>& Chosen() {
  static Ref<EventSystem> chosen;
  return chosen;
}
}  // namespace

EventSystem* EventSystem::current() {
  // A chosen system that is disabled is passed over but not forgotten, so it becomes current again
  // once re-enabled.
  if (EventSystem* es = Chosen().get(); es && es->isActiveAndEnabled()) return es;
  for (const auto& r : Systems())
    if (EventSystem* es = r.get()) return es;
  return nullptr;
}

void EventSystem::SetCurrent(EventSystem* es) { Chosen() = es; }

void EventSystem::OnEnable() {
  Systems().push_back(this);
  // The hook holds a weak handle rather than this, so a call after the system is destroyed finds
  // null and does nothing.
  Ref<EventSystem> self(this);
  hook_ = EngineLoop::AddHook(FramePhase::UIEvents, [self] {
    EventSystem* es = self.get();
    if (es && es == current()) es->Process();
  });
  UpdateModules();
  // Selecting runs select handlers at once. A selection that survived a disable is kept, since
  // OnDisable leaves selected_ alone.
  if (firstSelectedGameObject && !selected_) SetSelectedGameObject(firstSelectedGameObject.get());
}

void EventSystem::OnDisable() {
  EngineLoop::RemoveHook(hook_);
  hook_ = 0;
  if (BaseInputModule* m = module_.get()) m->DeactivateModule();
  module_.reset();
  auto& list = Systems();
  // Handles whose system is already gone are dropped in the same pass.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<EventSystem>& r) { return !r || r.get() == this; }),
             list.end());
}

void EventSystem::SetSelectedGameObject(SceneObject* selected, BaseEventData* pointer) {
  if (selecting_) {
    Log::Error("Attempting to select " + (selected ? selected->name() : std::string("nothing")) +
               " while already selecting an object.");
    return;
  }
  if (selected == selected_.get()) return;
  selecting_ = true;
  BaseEventData local(this);
  BaseEventData& data = pointer ? *pointer : local;
  ExecuteEvents::Execute(selected_.get(), data, ExecuteEvents::deselectHandler);
  // Deselect handlers still see the old object as selected; select handlers already see the new
  // one.
  selected_ = selected;
  ExecuteEvents::Execute(selected, data, ExecuteEvents::selectHandler);
  selecting_ = false;
}

bool EventSystem::RaycastComparer(const RaycastResult& lhs, const RaycastResult& rhs) {
  const BaseRaycaster* lm = lhs.module.get();
  const BaseRaycaster* rm = rhs.module.get();
  // Rules between ray casters apply only when both exist and differ. If either lacks a camera,
  // camera depth is passed over and priority decides: 7 goes before 2.
  if (lm != rm && lm && rm) {
    Camera* lc = lm->eventCamera();
    Camera* rc = rm->eventCamera();
    if (lc && rc && lc->depth != rc->depth) return lc->depth > rc->depth;
    if (lm->sortOrderPriority() != rm->sortOrderPriority()) return lm->sortOrderPriority() > rm->sortOrderPriority();
    if (lm->renderOrderPriority() != rm->renderOrderPriority())
      return lm->renderOrderPriority() > rm->renderOrderPriority();
  }
  if (lhs.sortingLayer != rhs.sortingLayer) return lhs.sortingLayer > rhs.sortingLayer;
  if (lhs.sortingOrder != rhs.sortingOrder) return lhs.sortingOrder > rhs.sortingOrder;
  // Depth orders graphics within one canvas tree; across trees (and for colliders) it means nothing.
  if (lhs.depth != rhs.depth && lm && rm && lm->rootRaycaster() == rm->rootRaycaster()) return lhs.depth > rhs.depth;
  if (lhs.distance != rhs.distance) return lhs.distance < rhs.distance;
  return lhs.index < rhs.index;
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) const {
  results.clear();
  for (BaseRaycaster* caster : BaseRaycaster::All()) {
    if (!caster->isActiveAndEnabled()) continue;
    caster->Raycast(eventData, results);
  }
  // Fully tied results keep the order in which they were gathered.
  std::stable_sort(results.begin(), results.end(), RaycastComparer);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  BaseInputModule* m = module_.get();
  return m && m->IsPointerOverGameObject(pointerId);
}

void EventSystem::UpdateModules() {
  modules_.clear();
  if (!sceneObject()) return;
  for (BaseInputModule* m : sceneObject()->GetComponents<BaseInputModule>())
    if (m->isActiveAndEnabled()) modules_.emplace_back(m);
  BaseInputModule* cur = module_.get();
  // Only switches the lost module off; Process picks the successor on its next run.
  if (cur && !cur->isActiveAndEnabled()) {
    cur->DeactivateModule();
    module_.reset();
  }
}

void EventSystem::ChangeEventModule(BaseInputModule* module) {
  if (module_.get() == module) return;
  if (BaseInputModule* old = module_.get()) old->DeactivateModule();
  // During ActivateModule, currentInputModule() still returns the old module, because module_ is
  // assigned afterwards.
  if (module) module->ActivateModule();
  module_ = module;
}

void EventSystem::Process() {
  // A separate list, because UpdateModule may lead to UpdateModules, which clears and refills
  // modules_.
  std::vector<BaseInputModule*> live;
  for (const auto& r : modules_)
    if (BaseInputModule* m = r.get(); m && m->isActiveAndEnabled()) live.push_back(m);
  for (BaseInputModule* m : live) m->UpdateModule();

  // The first supported module that wants to run takes over; the current one keeps running
  // while it still may.
  BaseInputModule* cur = module_.get();
  if (!cur || !cur->isActiveAndEnabled() || !cur->IsModuleSupported() || !cur->ShouldActivateModule()) {
    cur = nullptr;
    for (BaseInputModule* m : live)
      if (m->IsModuleSupported() && m->ShouldActivateModule()) {
        cur = m;
        break;
      }
    // With no willing module cur is null, which deactivates the old one and leaves none active.
    ChangeEventModule(cur);
  }
  if (cur) cur->Process();
}

}  // namespace engine
