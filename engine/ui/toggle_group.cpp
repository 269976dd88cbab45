/*
 * Keeps the list of registered toggles and changes their state through Toggle::Set, so that their
 * graphics and listeners follow. A toggle that comes on reports through NotifyToggleOn and the
 * rest are turned off; EnsureValidState settles the whole group when it is enabled or starts.
 * Registration order decides which toggle wins there.
 */
#include "engine/ui/toggle_group.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/ui/toggle.h"

namespace engine {

ORVAN_DEFINE_TYPE(ToggleGroup, Behaviour, "Engine.UI.ToggleGroup", [](auto& t) {
  t.Property("allowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff);
  t.Method("EnsureValidState", &ToggleGroup::EnsureValidState);
})

void ToggleGroup::SetAllowSwitchOff(bool on) { allowSwitchOff_ = on; }

std::vector<Toggle*> ToggleGroup::toggles() const {
  // A separate list of the live toggles, so that listeners run by Set may register or unregister
  // toggles without disturbing the caller's loop.
  std::vector<Toggle*> out;
  for (const auto& r : toggles_)
    if (r) out.push_back(r.get());
  return out;
}

void ToggleGroup::RegisterToggle(Toggle* toggle) {
  if (!toggle) return;
  for (const auto& r : toggles_)
    if (r.get() == toggle) return;
  toggles_.push_back(Ref<Toggle>(toggle));
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
  // References whose toggle is gone are dropped along with it.
  toggles_.erase(std::remove_if(toggles_.begin(), toggles_.end(),
                                [&](const Ref<Toggle>& r) { return !r || r.get() == toggle; }),
                 toggles_.end());
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool notify) {
  if (std::none_of(toggles_.begin(), toggles_.end(), [&](const Ref<Toggle>& r) { return r.get() == toggle; })) {
    Log::Error("Toggle " + (toggle && toggle->sceneObject() ? toggle->sceneObject()->name() : std::string("?")) +
               " is not part of ToggleGroup " + (sceneObject() ? sceneObject()->name() : std::string("?")));
    return;
  }
  for (Toggle* t : toggles())
    if (t != toggle) t->Set(false, notify);
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](const Ref<Toggle>& r) { return r && r->isOn(); });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (Toggle* t : toggles())
    if (t->isOn()) out.push_back(t);
  return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
  auto on = ActiveToggles();
  return on.empty() ? nullptr : on.front();
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
  bool old = allowSwitchOff_;
  // Without this the last toggle on would find no other on in Set and stay on.
  allowSwitchOff_ = true;
  for (Toggle* t : toggles()) t->Set(false, notify);
  allowSwitchOff_ = old;
}

void ToggleGroup::EnsureValidState() {
  auto all = toggles();
  if (!allowSwitchOff_ && !AnyTogglesOn() && !all.empty()) all.front()->Set(true, true);
  // Read after the line above, which may have turned one on; with the first and third on, the
  // third goes off.
  auto on = ActiveToggles();
  for (size_t i = 1; i < on.size(); ++i) on[i]->Set(false, true);
}

}  // namespace engine
