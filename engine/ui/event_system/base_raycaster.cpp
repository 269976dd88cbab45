/*
 * Keeps one shared list of the enabled ray casters: enabling appends, disabling removes, and All
 * copies out those still alive.
 */
#include "engine/ui/event_system/base_raycaster.h"

#include <algorithm>


namespace engine {

ORVAN_DEFINE_TYPE(BaseRaycaster, Behaviour, "Engine.EventSystems.BaseRaycaster", [](auto&) {})

namespace {
std::vector<Ref<BaseRaycaster>>& Enabled() {
  static std::vector<Ref<BaseRaycaster>> list;
  return list;
}
}  // namespace

void BaseRaycaster::OnEnable() { Enabled().push_back(this); }

void BaseRaycaster::OnDisable() {
  auto& list = Enabled();
  // Entries whose object is gone are swept out too.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<BaseRaycaster>& r) { return !r || r.get() == this; }),
             list.end());
}

// The copy lets callers loop while ray casters are enabled or disabled.
std::vector<BaseRaycaster*> BaseRaycaster::All() {
  std::vector<BaseRaycaster*> out;
  for (const auto& r : Enabled())
    if (BaseRaycaster* c = r.get()) out.push_back(c);
  return out;
}

}  // namespace engine
