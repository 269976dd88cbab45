#pragma once
// Selectable: the base of the UI controls (button, toggle, slider, scrollbar, input field). It
// keeps the control's state from the pointer (enter, exit, down, up) and from the event system's
// selection, and shows it on its target graphic: a colour tint that fades over fadeDuration, or
// a sprite swap on the target image. A control is interactable when its own flag is on and no
// canvas group above it turns interaction off.
//
// ListenerList is the event type of the controls: scripts and code add listeners and get an id
// back to remove them by.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system/event_interfaces.h"

namespace engine {

class Graphic;
class Image;
class Sprite;

template <typename... A>
class ListenerList {
 public:
  int AddListener(std::function<void(A...)> fn) {
    int id = next_++;
    listeners_[id] = std::move(fn);
    return id;
  }
  void RemoveListener(int id) { listeners_.erase(id); }
  void RemoveAllListeners() { listeners_.clear(); }
  // Every listener in the order added; one that throws is logged and the rest still run. A
  // listener may add or remove listeners: those of this call are fixed at its start.
  void Invoke(A... args) {
    auto copy = listeners_;
    for (auto& [id, fn] : copy) {
      try {
        fn(args...);
      } catch (const std::exception& ex) {
        Log::Error(std::string("UI event listener failed: ") + ex.what());
      }
    }
  }
  size_t count() const { return listeners_.size(); }

 private:
  std::map<int, std::function<void(A...)>> listeners_;
  int next_ = 1;
};

struct ColorBlock {
  ORVAN_RECORD(ColorBlock)
  Color normalColor = Color::white();
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
};

class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
  ORVAN_TYPE(Selectable)
 public:
  enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2 };
  enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on);
  // The own flag and every canvas group above that does not allow interaction.
  bool IsInteractable() const;

  Transition transition = Transition::ColorTint;
  const ColorBlock& colors() const { return colors_; }
  ColorBlock GetColors() const { return colors_; }
  void SetColors(ColorBlock c);
  // Sprite swap: the sprites of the states; a state without one shows the image's own sprite.
  std::shared_ptr<Sprite> highlightedSprite, pressedSprite, selectedSprite, disabledSprite;

  // The graphic that shows the state; the control's own graphic when none was given.
  Ref<Graphic> targetGraphic;
  Image* image() const;  // the target graphic when it is an image

  SelectionState currentSelectionState() const { return state_; }
  bool isPointerInside() const { return pointerInside_; }
  bool isPointerDown() const { return pointerDown_; }
  bool hasSelection() const { return hasSelection_; }

  // Makes this the event system's selected object.
  void Select();

  // Every enabled selectable, in the order they were enabled.
  static const std::vector<Selectable*>& allSelectables();

  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnSelect(BaseEventData& e) override;
  void OnDeselect(BaseEventData& e) override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  // Works the state out from the flags and shows it (at once, or fading).
  void EvaluateAndTransition(bool instant = false);
  virtual void DoStateTransition(SelectionState state, bool instant);
  // The state the control would show now.
  SelectionState ComputeState() const;
  bool IsActiveInteractable() const { return isActiveAndEnabled() && IsInteractable(); }

 private:
  void SwapSprite(const std::shared_ptr<Sprite>& s);

  bool interactable_ = true;
  ColorBlock colors_;
  SelectionState state_ = SelectionState::Normal;
  bool pointerInside_ = false, pointerDown_ = false, hasSelection_ = false;
  bool groupsAllowed_ = true;
  // Sprite swap: the image's own sprite while a state's sprite stands in for it.
  std::shared_ptr<Sprite> baseSprite_, shownSprite_;
  bool swapped_ = false;
};

}  // namespace engine
