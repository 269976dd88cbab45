#pragma once
// Buttons and their click listeners.
#include <functional>
#include <map>

#include "engine/core/scene_object.h"

namespace engine {

// Click listeners by id, so that a caller can remove what it added.
class ClickEvent {
 public:
  int AddListener(std::function<void()> fn);
  void RemoveListener(int id);
  void RemoveAllListeners();
  void Invoke();
  size_t count() const { return listeners_.size(); }

 private:
  std::map<int, std::function<void()>> listeners_;
  int next_ = 1;
};

class Button : public Behaviour {
  ORVAN_TYPE(Button)
 public:
  bool interactable = true;
  ClickEvent onClick;
  // A click as the event system delivers it: ignored when not interactable or not active.
  void Click();
};

}  // namespace engine
