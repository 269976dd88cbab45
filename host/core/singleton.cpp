#include "host/core/singleton.h"

#include <algorithm>
#include <vector>

namespace OrvanClient {
namespace singleton_detail {
namespace {
// Never destroyed: instances left alive at exit may still unregister during static teardown.
std::vector<DestroyFn>& Live() {
  static auto* live = new std::vector<DestroyFn>();
  return *live;
}
}  // namespace

void Register(DestroyFn destroy) {
  Unregister(destroy);
  Live().push_back(destroy);
}

void Unregister(DestroyFn destroy) { std::erase(Live(), destroy); }

}  // namespace singleton_detail

void DestroyAllSingletons() {
  auto& live = singleton_detail::Live();
  while (!live.empty()) {
    auto destroy = live.back();
    destroy();
    singleton_detail::Unregister(destroy);  // in case it was not there any more
  }
}

}  // namespace OrvanClient
