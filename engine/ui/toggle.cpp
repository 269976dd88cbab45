/*
 * Clicks, submits and isOn writes all end in Set, which stores the state, settles it with the
 * group, fades the graphic and then calls the listeners. A toggle registers with its group on
 * enabling and leaves it on disabling. The calls run both ways: Set tells the group, and the group
 * calls Set on its other toggles.
 */
#include "engine/ui/toggle.h"

#include "engine/ui/graphic.h"
#include "engine/ui/toggle_group.h"

namespace engine {

ORVAN_DEFINE_TYPE(Toggle, Selectable, "Engine.UI.Toggle", [](auto& t) {
  t.Property("isOn", &Toggle::isOn, &Toggle::SetIsOn);
  t.Field("toggleTransition", &Toggle::toggleTransition);
  t.Field("graphic", &Toggle::graphic);
  t.Field("group_", &Toggle::group_);  // templates name the group; scripts use the property
})

ToggleGroup* Toggle::group() const { return group_.get(); }

void Toggle::SetGroup(ToggleGroup* g) { SetGroupRef(g, true); }

void Toggle::SetGroupRef(ToggleGroup* g, bool setMember) {
  // Leaving comes first even for the same group, so an active toggle assigned to it again moves to
  // the end of the group's order.
  if (ToggleGroup* old = group_.get()) old->UnregisterToggle(this);
  if (setMember) group_ = Ref<ToggleGroup>(g);
  if (g && isActiveAndEnabled()) {
    g->RegisterToggle(this);
    if (isOn_) g->NotifyToggleOn(this);
  }
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  SetGroupRef(group_.get(), false);
  PlayEffect(true);
}

void Toggle::OnDisable() {
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(this);
  Selectable::OnDisable();
}

void Toggle::Start() { PlayEffect(true); }

void Toggle::Set(bool on, bool notify) {
  if (isOn_ == on) return;
  // Stored before the group is told, so that the others, going off, still find one on in
  // AnyTogglesOn and do not turn themselves back on.
  isOn_ = on;
  ToggleGroup* g = group_.get();
  if (g && g->isActiveAndEnabled() && isActiveAndEnabled()) {
    if (isOn_) {
      g->NotifyToggleOn(this, notify);
    } else if (!g->AnyTogglesOn() && !g->allowSwitchOff()) {
      // The group keeps one on: this one stays, and nothing changed to report.
      isOn_ = true;
      return;
    }
  }
  PlayEffect(toggleTransition == ToggleTransition::None);
  if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::InternalToggle() {
  if (!IsActiveInteractable()) return;
  SetIsOn(!isOn_);
}

void Toggle::PlayEffect(bool instant) {
  Graphic* g = graphic.get();
  if (!g) return;
  g->CrossFadeAlpha(isOn_ ? 1.f : 0.f, instant ? 0.f : 0.1f, true);
}

void Toggle::OnPointerClick(PointerEventData& e) {
  if (e.button != InputButton::Left) return;
  InternalToggle();
}

void Toggle::OnSubmit(BaseEventData&) { InternalToggle(); }

}  // namespace engine
