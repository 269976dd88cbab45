/*
 * Gives input modules their common ground: it turns a pointer's move between objects into exit and
 * enter events and hands out event data that is reused from call to call. The walks up the
 * hierarchy end when ParentOf returns null above the root. Enabling or disabling a module calls
 * UpdateModules on the event system of the same object, if there is one.
 */
#include "engine/ui/event_system/base_input_module.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/execute_events.h"

namespace engine {

ORVAN_DEFINE_TYPE(BaseInputModule, Behaviour, "Engine.EventSystems.BaseInputModule", [](auto&) {})

namespace {
SceneObject* ParentOf(SceneObject* so) {
  Node* p = so && so->node() ? so->node()->parent() : nullptr;
  return p ? p->sceneObject() : nullptr;
}
}  // namespace

EventSystem* BaseInputModule::eventSystem() const { return GetComponent<EventSystem>(); }

void BaseInputModule::OnEnable() {
  if (EventSystem* es = eventSystem()) es->UpdateModules();
}

void BaseInputModule::OnDisable() {
  if (EventSystem* es = eventSystem()) es->UpdateModules();
}

// The first usable entry wins, so the results must already be ordered; with none, an empty result
// comes back.
RaycastResult BaseInputModule::FindFirstRaycast(const std::vector<RaycastResult>& results) {
  for (const RaycastResult& r : results)
    if (r.sceneObject) return r;
  return {};
}

// Squares are compared to spare the root: (0.3, 0.4) gives 0.25 < 0.36 and no move at the default
// dead zone. A tie such as (0.7, 0.7) counts as vertical, here Up.
MoveDirection BaseInputModule::DetermineMoveDirection(float x, float y, float deadZone) {
  if (x * x + y * y < deadZone * deadZone) return MoveDirection::None;
  if (std::fabs(x) > std::fabs(y)) return x > 0 ? MoveDirection::Right : MoveDirection::Left;
  return y > 0 ? MoveDirection::Up : MoveDirection::Down;
}

SceneObject* BaseInputModule::FindCommonRoot(SceneObject* a, SceneObject* b) {
  for (SceneObject* x = a; x; x = ParentOf(x))
    for (SceneObject* y = b; y; y = ParentOf(y))
      if (x == y) return x;
  return nullptr;
}

void BaseInputModule::HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter) {
  // Onto nothing, or from nothing: everything hovered is left.
  if (!newEnter || !data.pointerEnter) {
    // The list is swapped out first, so handlers that touch hovered cannot disturb this loop.
    std::vector<Ref<SceneObject>> left;
    left.swap(data.hovered);
    for (const auto& h : left) ExecuteEvents::Execute(h.get(), data, ExecuteEvents::pointerExitHandler);
    if (!newEnter) {
      data.pointerEnter.reset();
      return;
    }
  }
  if (data.pointerEnter.get() == newEnter) return;

  // Going from A/B/C to A/D, the common root is A: C then B get exits, D gets an enter and A gets
  // neither. With nothing entered before, common is null and enters run up to the root.
  SceneObject* common = FindCommonRoot(data.pointerEnter.get(), newEnter);
  for (SceneObject* so = data.pointerEnter.get(); so && so != common; so = ParentOf(so)) {
    ExecuteEvents::Execute(so, data, ExecuteEvents::pointerExitHandler);
    auto& h = data.hovered;
    h.erase(std::remove_if(h.begin(), h.end(), [&](const Ref<SceneObject>& r) { return !r || r.get() == so; }), h.end());
  }
  data.pointerEnter = newEnter;
  for (SceneObject* so = newEnter; so && so != common; so = ParentOf(so)) {
    ExecuteEvents::Execute(so, data, ExecuteEvents::pointerEnterHandler);
    data.hovered.emplace_back(so);
  }
}

// The same object is reset and returned each time, so its contents last only until the next call.
BaseEventData& BaseInputModule::GetBaseEventData() {
  if (!baseEventData_) baseEventData_ = std::make_shared<BaseEventData>(eventSystem());
  baseEventData_->Reset();
  return *baseEventData_;
}

AxisEventData& BaseInputModule::GetAxisEventData(float x, float y, float moveDeadZone) {
  if (!axisEventData_) axisEventData_ = std::make_shared<AxisEventData>(eventSystem());
  axisEventData_->Reset();
  axisEventData_->moveVector = {x, y};
  axisEventData_->moveDir = DetermineMoveDirection(x, y, moveDeadZone);
  return *axisEventData_;
}

}  // namespace engine
