#pragma once
// ToggleGroup: at most one of its toggles is on. Unless allowSwitchOff, one stays on: the last
// one on cannot be turned off by a click, and an enabled group with none on turns its first on.
#include <vector>

#include "engine/core/scene_object.h"

namespace engine {

class Toggle;

class ToggleGroup : public Behaviour {
  ORVAN_TYPE(ToggleGroup)
 public:
  bool allowSwitchOff() const { return allowSwitchOff_; }
  void SetAllowSwitchOff(bool on);

  // `toggle` came on: every other toggle of the group goes off (listeners called when notify).
  void NotifyToggleOn(Toggle* toggle, bool notify = true);
  void RegisterToggle(Toggle* toggle);
  void UnregisterToggle(Toggle* toggle);
  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;  // those on, in registration order
  Toggle* GetFirstActiveToggle() const;
  // Every toggle off, also when switching off is not allowed.
  void SetAllTogglesOff(bool notify = true);
  // One on at most, and one at least unless switching off is allowed.
  void EnsureValidState();
  std::vector<Toggle*> toggles() const;

 protected:
  void Start() override { EnsureValidState(); }
  void OnEnable() override { EnsureValidState(); }

 private:
  friend class Toggle;
  bool allowSwitchOff_ = false;
  std::vector<Ref<Toggle>> toggles_;
};

}  // namespace engine
