#pragma once
// The event system: one per UI (the first enabled one is current). Once per frame, in the UI
// event phase, it runs its input module, which ray-casts through every enabled ray caster and
// sends the events to the objects found. It also keeps the selected object, which receives the
// keyboard's submit, cancel, move and the per-frame update-selected event.
#include <vector>

#include "engine/ui/event_system/base_input_module.h"
#include "engine/ui/event_system/base_raycaster.h"

namespace engine {

class BaseInputModule;

class EventSystem : public Behaviour {
  ORVAN_TYPE(EventSystem)
 public:
  static EventSystem* current();
  static void SetCurrent(EventSystem* es);

  SceneObject* currentSelectedGameObject() const { return selected_.get(); }
  Ref<SceneObject> firstSelectedGameObject;  // selected when the system is enabled
  bool alreadySelecting() const { return selecting_; }
  // Deselects the old object and selects the new one (null selects nothing). A selection made
  // from inside a select or deselect handler is refused with an error.
  void SetSelectedGameObject(SceneObject* selected, BaseEventData* pointer = nullptr);
  void SetSelectedGameObjectNoData(SceneObject* selected) { SetSelectedGameObject(selected, nullptr); }

  // Pixels a pointer must move from its press before a drag begins.
  int pixelDragThreshold = 10;
  bool sendNavigationEvents = true;

  // Every enabled ray caster's results under eventData.position, front first: cameras of higher
  // depth first; without cameras, higher sort and render priority (overlay canvases) first; then
  // higher sorting layer and order; graphics of one canvas by depth; then nearer; then the order
  // each ray caster gave.
  void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) const;
  static bool RaycastComparer(const RaycastResult& lhs, const RaycastResult& rhs);

  bool IsPointerOverGameObject(int pointerId = -1) const;
  BaseInputModule* currentInputModule() const { return module_.get(); }
  // The input modules on this object changed (enabled, disabled, added).
  void UpdateModules();

  // One frame: every module's UpdateModule, then the active module's Process. The frame's UI
  // event phase calls it for the current system.
  void Process();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void ChangeEventModule(BaseInputModule* module);
  Ref<SceneObject> selected_;
  Ref<BaseInputModule> module_;
  std::vector<Ref<BaseInputModule>> modules_;
  bool selecting_ = false;
  int hook_ = 0;
};

}  // namespace engine
