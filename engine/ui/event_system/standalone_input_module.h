#pragma once
// The input module of the engine's input queue (the window, or a scripted --input file): every
// frame it takes the frame's events in order and turns them into UI events, for the mouse and
// for each touch alike:
//
//   press    -> enter/exit as the pointer moves onto the object, pointer down (the first handler
//               up the hierarchy), initialize-potential-drag to the object that would take a drag
//   move     -> enter/exit, then begin drag once the pointer is pixelDragThreshold away from the
//               press, and drag; a drag taken by another object than the press sends the press
//               its pointer up and cancels the click
//   release  -> pointer up to the pressed object; click when released over the object that took
//               the press; drop under the pointer and end drag when dragging; a touch's release
//               also exits what it hovered
//   wheel    -> scroll to the first scroll handler under the mouse
//   keys     -> the selected object gets update-selected first (an input field types the frame's
//               keys and text and uses the event); unless it used it: submit (return, keypad
//               enter), cancel (escape) and move (the arrows)
//   focus off -> every held pointer is released without a click
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/ui/event_system/base_input_module.h"

namespace engine {

struct InputEvent;

class StandaloneInputModule : public BaseInputModule {
  ORVAN_TYPE(StandaloneInputModule)
 public:
  static constexpr int kMouseId = -1;  // the engine's pointer 0, as event data names it
  // Presses on the same object closer together than this count up clickCount.
  static constexpr float kMultiClickTime = 0.3f;

  void Process() override;
  bool IsPointerOverGameObject(int pointerId) const override;

  // The event data of a pointer (kMouseId or a touch id) while it is known; null otherwise.
  PointerEventData* GetPointerData(int pointerId) const;

  // Handles one input event as Process does: for callers that feed events themselves.
  void ProcessEvent(const InputEvent& e);

 protected:
  void OnDisable() override;

 private:
  PointerEventData& Data(int pointerId);
  void Locate(PointerEventData& data, Vector2 position);
  void Press(PointerEventData& data);
  void Release(PointerEventData& data, bool click);
  void MoveAndDrag(PointerEventData& data);
  void DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data);
  bool SendUpdateEventToSelectedObject();
  void SendKey(const std::string& key, bool repeat);
  static bool ShouldStartDrag(Vector2 press, Vector2 now, float threshold, bool useThreshold);

  std::map<int, std::shared_ptr<PointerEventData>> pointers_;
  std::set<std::string> heldKeys_;
  bool selectedUsedKeys_ = false;
};

}  // namespace engine
