#pragma once
// Toggle: a selectable that flips isOn when clicked (or submitted) and shows it through its
// graphic (the check mark), faded in or out. In a group, turning one on turns the others off,
// and a group that does not allow switching off keeps one on.
#include "engine/ui/selectable.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  ORVAN_TYPE(Toggle)
 public:
  enum class ToggleTransition { None = 0, Fade = 1 };

  bool isOn() const { return isOn_; }
  void SetIsOn(bool on) { Set(on, true); }
  // The same without calling the listeners.
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }

  ToggleTransition toggleTransition = ToggleTransition::Fade;
  // Shown while on; fades over 0.1 s with the Fade transition.
  Ref<Graphic> graphic;
  ToggleGroup* group() const;
  void SetGroup(ToggleGroup* g);

  ListenerList<bool> onValueChanged;

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;

 private:
  friend class ToggleGroup;
  void Set(bool on, bool notify);
  void InternalToggle();
  void PlayEffect(bool instant);
  void SetGroupRef(ToggleGroup* g, bool register_);
  bool isOn_ = false;
  Ref<ToggleGroup> group_;
};

}  // namespace engine
