#include "engine/render/gpu_resources.h"

#include <utility>

namespace engine {
namespace {
struct Table {
  std::vector<uint32_t> gens{0};  // slot 0 is never used
  std::vector<uint32_t> freeSlots;
  size_t live = 0;
  std::vector<GpuHandle> released;
  uint32_t epoch = 1;  // start of every generation after ForgetAll
};
// Never destroyed: resources held by other statics give their handles back during exit.
Table& T() {
  static Table* t = new Table;
  return *t;
}
}  // namespace

GpuHandle GpuResources::Allocate(GpuKind kind) {
  auto& t = T();
  uint32_t slot;
  if (!t.freeSlots.empty()) {
    slot = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(t.gens.size());
    t.gens.push_back(t.epoch);
  }
  ++t.live;
  return {slot, t.gens[slot], kind};
}

bool GpuResources::Alive(GpuHandle h) {
  auto& t = T();
  return h.gen != 0 && h.slot < t.gens.size() && t.gens[h.slot] == h.gen;
}

void GpuResources::Release(GpuHandle h) {
  if (!Alive(h)) return;
  auto& t = T();
  ++t.gens[h.slot];
  t.freeSlots.push_back(h.slot);
  --t.live;
  t.released.push_back(h);
}

std::vector<GpuHandle> GpuResources::TakeReleased() { return std::exchange(T().released, {}); }

size_t GpuResources::LiveCount() { return T().live; }

void GpuResources::ForgetAll() {
  auto& t = T();
  // Generations only grow, so no handle given out before reads as alive again.
  uint32_t top = t.epoch;
  for (uint32_t g : t.gens) top = g > top ? g : top;
  t.epoch = top + 1;
  t.freeSlots.clear();
  for (size_t s = t.gens.size(); s-- > 1;) {
    t.gens[s] = t.epoch;
    t.freeSlots.push_back(static_cast<uint32_t>(s));
  }
  t.live = 0;
  t.released.clear();
}

}  // namespace engine
