/*
 * Registers the basic UI components for reflection and implements the click path: Button::Click
 * checks that the button may react, then ClickEvent::Invoke runs the listeners in the order they
 * were added.
 */
#include "engine/ui/ui_basic.h"

#include "engine/core/field_types.h"

#include <algorithm>

#include "engine/core/log.h"

namespace engine {

ORVAN_DEFINE_TYPE(Graphic, Behaviour, "Engine.UI.Graphic", [](auto& t) {
  t.Field("color", &Graphic::color);
  t.Field("raycastTarget", &Graphic::raycastTarget);
})
ORVAN_DEFINE_TYPE(Image, Graphic, "Engine.UI.Image", [](auto& t) {
  t.Field("sprite", &Image::sprite);
  t.Field("type", &Image::type);
  // Goes through the setter, so a written 1.5 is stored as 1.
  t.Property("fillAmount", &Image::GetFillAmount, &Image::SetFillAmount);
})
ORVAN_DEFINE_TYPE(Text, Graphic, "Engine.UI.Text", [](auto& t) {
  t.Field("text", &Text::text);
  t.Field("fontSize", &Text::fontSize);
  t.Field("supportRichText", &Text::supportRichText);
})
ORVAN_DEFINE_TYPE(Button, Behaviour, "Engine.UI.Button", [](auto& t) {
  t.Field("interactable", &Button::interactable);
  t.Method("Click", &Button::Click);
})

void Image::SetFillAmount(float v) { fillAmount = std::clamp(v, 0.0f, 1.0f); }

int ClickEvent::AddListener(std::function<void()> fn) {
  // Ids count up from 1 and are not reused after a removal.
  int id = next_++;
  listeners_[id] = std::move(fn);
  return id;
}

void ClickEvent::RemoveListener(int id) { listeners_.erase(id); }
void ClickEvent::RemoveAllListeners() { listeners_.clear(); }

void ClickEvent::Invoke() {
  // A copy, since a listener may add or remove listeners; such changes count from the next Invoke.
  auto copy = listeners_;
  for (auto& [id, fn] : copy) {
    try {
      fn();
    } catch (const std::exception& ex) {
      Log::Error(std::string("click listener failed: ") + ex.what());
    }
  }
}

void Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return;
  onClick.Invoke();
}

}  // namespace engine
