// TransformExtensions over the UI controls: the input field, the toggle and the slider.
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {

using engine::Node;

namespace {
// Lets scripts work the input field, toggle and slider through a plain node. Each operation asks
// Control for the component on the node itself, not its children, and does nothing when the node
// is null, has no scene object or lacks the control. Input field handlers add up over repeated
// calls, while the toggle and slider clear their event first.
template <typename T>
T* Control(Node* t) {
  return t && t->sceneObject() ? t->sceneObject()->GetComponent<T>() : nullptr;
}
}  // namespace

void TransformExtensions::ActivateInputField(Node* t) {
  if (auto* f = Control<engine::InputField>(t)) f->ActivateInputField();
}

void TransformExtensions::AddInputValueChangeEventListener(Node* t, EventVoidDelegate action) {
  // The event passes the new text, which is dropped because the action takes no arguments.
  if (auto* f = Control<engine::InputField>(t)) f->onValueChanged.AddListener([action](const std::string&) { action(); });
}

void TransformExtensions::AddInputEndEditEventListener(Node* t, EventVoidDelegate action) {
  if (auto* f = Control<engine::InputField>(t)) f->onEndEdit.AddListener([action](const std::string&) { action(); });
}

void TransformExtensions::AddValueChangedListener(Node* t, EventBoolDelegate action) {
  auto* toggle = Control<engine::Toggle>(t);
  if (!toggle) return;
  // This also removes handlers that were added to the event directly.
  toggle->onValueChanged.RemoveAllListeners();
  toggle->onValueChanged.AddListener([action](bool isOn) { action(isOn); });
}

void TransformExtensions::SetSelected(Node* t, bool val) {
  if (auto* toggle = Control<engine::Toggle>(t)) toggle->SetIsOn(val);
}

void TransformExtensions::SetSliderValue(Node* t, float val) {
  if (auto* s = Control<engine::Slider>(t)) s->SetValue(val);
}
void TransformExtensions::SetSliderMinValue(Node* t, float val) {
  // Raising the minimum can move the value and run the handlers: with the value at 4, a minimum of
  // 5 makes it 5.
  if (auto* s = Control<engine::Slider>(t)) s->SetMinValue(val);
}
void TransformExtensions::SetSliderMaxValue(Node* t, float val) {
  if (auto* s = Control<engine::Slider>(t)) s->SetMaxValue(val);
}

void TransformExtensions::AddSliderValueChangedListener(Node* t, EventFloatDelegate action) {
  auto* s = Control<engine::Slider>(t);
  if (!s) return;
  s->onValueChanged.RemoveAllListeners();
  s->onValueChanged.AddListener([action](float value) { action(value); });
}

}  // namespace OrvanClient
