#include "engine/ui/button.h"

namespace engine {

ORVAN_DEFINE_TYPE(Button, Selectable, "Engine.UI.Button", [](auto& t) { t.Method("Click", &Button::Click); })

void Button::Click() {
  if (!IsActiveInteractable()) return;
  onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& e) {
  if (e.button != InputButton::Left) return;
  Click();
}

void Button::OnSubmit(BaseEventData&) {
  Click();
  // The key press shows as a press that lets go over the fade time.
  if (IsActiveInteractable()) {
    DoStateTransition(SelectionState::Pressed, true);
    DoStateTransition(currentSelectionState(), false);
  }
}

}  // namespace engine
