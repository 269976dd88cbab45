/*
 * Boils pointer, selection and interactability changes down to one state and shows it on the
 * target graphic. The event handlers set a flag and call EvaluateAndTransition, which asks
 * ComputeState for the state, stores it and hands it to DoStateTransition; that fades a tint or
 * goes through SwapSprite. Canvas group changes arrive by polling in Update instead of by an
 * event. OnEnable and OnDisable keep a shared list of the enabled controls and reset the flags and
 * the look.
 */
#include "engine/ui/selectable.h"

#include <algorithm>

#include "engine/core/field_types.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"

namespace engine {

ORVAN_DEFINE_RECORD(ColorBlock, "Engine.UI.ColorBlock", [](auto& r) {
  r.Field("normalColor", &ColorBlock::normalColor);
  r.Field("highlightedColor", &ColorBlock::highlightedColor);
  r.Field("pressedColor", &ColorBlock::pressedColor);
  r.Field("selectedColor", &ColorBlock::selectedColor);
  r.Field("disabledColor", &ColorBlock::disabledColor);
  r.Field("colorMultiplier", &ColorBlock::colorMultiplier);
  r.Field("fadeDuration", &ColorBlock::fadeDuration);
})

namespace {
// Holds plain pointers without owning them: OnEnable adds a control and OnDisable takes it out.
// Being a local static, the list is built on first use, whatever the start-up order.
std::vector<Selectable*>& Enabled() {
  static std::vector<Selectable*> all;
  return all;
}
}  // namespace

ORVAN_DEFINE_TYPE(Selectable, Behaviour, "Engine.UI.Selectable", [](auto& t) {
  t.Property("interactable", &Selectable::interactable, &Selectable::SetInteractable);
  t.Field("transition", &Selectable::transition);
  t.Property("colors", &Selectable::GetColors, &Selectable::SetColors);
  t.Field("highlightedSprite", &Selectable::highlightedSprite);
  t.Field("pressedSprite", &Selectable::pressedSprite);
  t.Field("selectedSprite", &Selectable::selectedSprite);
  t.Field("disabledSprite", &Selectable::disabledSprite);
  t.Field("targetGraphic", &Selectable::targetGraphic);
  t.Method("Select", &Selectable::Select);
})

const std::vector<Selectable*>& Selectable::allSelectables() { return Enabled(); }

void Selectable::SetInteractable(bool on) {
  if (interactable_ == on) return;
  interactable_ = on;
  // A control that stops taking input lets go of the selection, as a disabled one would.
  if (!on && hasSelection_) {
    // hasSelection_ is this control's own record, so the event system is asked too before its
    // selection is cleared; another object's selection stays untouched. interactable_ is already
    // false here, so any evaluation this sets off gives Disabled.
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == sceneObject())
      es->SetSelectedGameObject(nullptr);
  }
  EvaluateAndTransition();
}

bool Selectable::IsInteractable() const {
  return interactable_ && CanvasGroup::GroupsAllowInteraction(node());
}

void Selectable::SetColors(ColorBlock c) {
  colors_ = c;
  EvaluateAndTransition();
}

Image* Selectable::image() const {
  // Null when there is no graphic or the graphic is not an Image. The fallback is looked up for
  // this call and not stored in targetGraphic.
  return dynamic_cast<Image*>(targetGraphic ? targetGraphic.get() : GetComponent<Graphic>());
}

void Selectable::Select() {
  EventSystem* es = EventSystem::current();
  if (!es || es->alreadySelecting()) return;
  es->SetSelectedGameObject(sceneObject());
}

void Selectable::Awake() {
  // The usual set-up: the control's own graphic shows its state.
  if (!targetGraphic) targetGraphic = Ref<Graphic>(GetComponent<Graphic>());
}

void Selectable::OnEnable() {
  Enabled().push_back(this);
  groupsAllowed_ = CanvasGroup::GroupsAllowInteraction(node());
  // The object may have been selected before this control was enabled, in which case no later
  // OnSelect would set the flag.
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == sceneObject())
    hasSelection_ = true;
  // Instant also gets past the same-state check, so the look is applied even when the state is
  // still Normal.
  EvaluateAndTransition(true);
}

void Selectable::OnDisable() {
  auto& all = Enabled();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // Flags left set would bring the control back pressed or highlighted when it is enabled again.
  pointerInside_ = pointerDown_ = hasSelection_ = false;
  // Back to the plain look, so that nothing stays tinted while it is switched off.
  DoStateTransition(SelectionState::Normal, true);
  state_ = SelectionState::Normal;
}

void Selectable::Update() {
  // Canvas groups above change without telling their controls.
  bool allowed = CanvasGroup::GroupsAllowInteraction(node());
  // groupsAllowed_ holds the last answer, so a frame without a change costs one query and no
  // transition.
  if (allowed != groupsAllowed_) {
    groupsAllowed_ = allowed;
    EvaluateAndTransition();
  }
}

// The order of the tests is the priority. A held control dragged off stays Pressed, and one
// released under the pointer shows Selected, not Highlighted, if it has the selection.
Selectable::SelectionState Selectable::ComputeState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (hasSelection_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::EvaluateAndTransition(bool instant) {
  if (!isActiveAndEnabled()) return;
  SelectionState s = ComputeState();
  if (s == state_ && !instant) return;
  // Stored before the virtual call, so an override that reads currentSelectionState() sees the new
  // state.
  state_ = s;
  DoStateTransition(s, instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
  if (!sceneObject() || !sceneObject()->activeInHierarchy()) return;
  switch (transition) {
    case Transition::ColorTint: {
      if (!targetGraphic) targetGraphic = Ref<Graphic>(GetComponent<Graphic>());  // added after the control
      Graphic* g = targetGraphic.get();
      if (!g) return;
      Color c = colors_.normalColor;
      switch (state) {
        case SelectionState::Normal: c = colors_.normalColor; break;
        case SelectionState::Highlighted: c = colors_.highlightedColor; break;
        case SelectionState::Pressed: c = colors_.pressedColor; break;
        case SelectionState::Selected: c = colors_.selectedColor; break;
        case SelectionState::Disabled: c = colors_.disabledColor; break;
      }
      float m = colors_.colorMultiplier;
      // The multiplier scales alpha as well and nothing is clamped here: with 2, the default
      // pressed colour's 0.7843 becomes 1.5686 and its alpha 2.
      g->CrossFadeColor({c.r * m, c.g * m, c.b * m, c.a * m}, instant ? 0.f : colors_.fadeDuration, true, true);
      break;
    }
    case Transition::SpriteSwap: {
      // Stays null for Normal and for a state without a sprite, which SwapSprite takes as a
      // request for the image's own one.
      std::shared_ptr<Sprite> s;
      switch (state) {
        case SelectionState::Highlighted: s = highlightedSprite; break;
        case SelectionState::Pressed: s = pressedSprite; break;
        case SelectionState::Selected: s = selectedSprite; break;
        case SelectionState::Disabled: s = disabledSprite; break;
        case SelectionState::Normal: break;
      }
      SwapSprite(s);
      break;
    }
    case Transition::None:
      break;
  }
}

void Selectable::SwapSprite(const std::shared_ptr<Sprite>& s) {
  Image* img = image();
  if (!img) return;
  // A sprite set on the image while a state's sprite stood in becomes its own sprite.
  if (!swapped_ || img->sprite() != shownSprite_) baseSprite_ = img->sprite();
  // With own sprite A and highlight H, entering stores A as base and shows H; moving on to a state
  // without a sprite finds H still on the image, keeps A as base and puts it back.
  shownSprite_ = s ? s : baseSprite_;
  swapped_ = s != nullptr;
  if (img->sprite() != shownSprite_) img->SetSprite(shownSprite_);
}

void Selectable::OnPointerEnter(PointerEventData&) {
  pointerInside_ = true;
  EvaluateAndTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
  pointerInside_ = false;
  EvaluateAndTransition();
}

void Selectable::OnPointerDown(PointerEventData& e) {
  if (e.button != InputButton::Left) return;
  if (IsInteractable()) {
    if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting())
      es->SetSelectedGameObject(sceneObject(), &e);
  }
  // Set even when the control is not interactable: ComputeState still gives Disabled, but turns to
  // Pressed if interaction comes back while the button is held.
  pointerDown_ = true;
  EvaluateAndTransition();
}

void Selectable::OnPointerUp(PointerEventData& e) {
  if (e.button != InputButton::Left) return;
  pointerDown_ = false;
  EvaluateAndTransition();
}

void Selectable::OnSelect(BaseEventData&) {
  hasSelection_ = true;
  EvaluateAndTransition();
}

void Selectable::OnDeselect(BaseEventData&) {
  hasSelection_ = false;
  EvaluateAndTransition();
}

}  // namespace engine
