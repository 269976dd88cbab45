#include "engine/ui/button.h"

#include <exception>
#include <string>

#include "engine/core/field_types.h"
#include "engine/core/log.h"

namespace engine {

ORVAN_DEFINE_TYPE(Button, Behaviour, "Engine.UI.Button", [](auto& t) {
  t.Field("interactable", &Button::interactable);
  t.Method("Click", &Button::Click);
})

int ClickEvent::AddListener(std::function<void()> fn) {
  int id = next_++;
  listeners_[id] = std::move(fn);
  return id;
}

void ClickEvent::RemoveListener(int id) { listeners_.erase(id); }
void ClickEvent::RemoveAllListeners() { listeners_.clear(); }

void ClickEvent::Invoke() {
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
