#pragma once
// Buttons: a selectable that reports a click (the pointer released over it, or the submit key
// while selected) to its listeners.
#include "engine/ui/selectable.h"

namespace engine {

using ClickEvent = ListenerList<>;

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  ORVAN_TYPE(Button)
 public:
  ClickEvent onClick;
  // A click as the event system delivers it: ignored when not interactable or not active.
  void Click();

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;
};

}  // namespace engine
