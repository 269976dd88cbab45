#include "engine/core/timed_calls.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/reflection.h"
#include "engine/core/time.h"

namespace engine {
namespace {

struct Call {
  ObjectHandle owner;
  std::string method;
  double at;
  float rate;  // <= 0: once
  bool cancelled = false;
};
std::vector<Call> gCalls;
// How many of the calls are each owner's, so that cancelling the calls of an object that has none
// (each destroyed object's components) does not walk everyone's.
std::unordered_map<ObjectHandle, size_t> gCallsOf;

}  // namespace

void TimedCalls::Add(ObjectHandle owner, const std::string& method, float delay, float rate) {
  gCalls.push_back({owner, method, Time::time() + std::max(0.0f, delay), rate});
  ++gCallsOf[owner];
}

void TimedCalls::Cancel(ObjectHandle owner, const std::string& method) {
  for (auto& c : gCalls)
    if (c.owner == owner && c.method == method) c.cancelled = true;
}

void TimedCalls::CancelAll(ObjectHandle owner) {
  if (!gCallsOf.contains(owner)) return;
  for (auto& c : gCalls)
    if (c.owner == owner) c.cancelled = true;
}

bool TimedCalls::IsInvoking(ObjectHandle owner, const std::string& method) {
  return std::any_of(gCalls.begin(), gCalls.end(),
                     [&](const Call& c) { return !c.cancelled && c.owner == owner && c.method == method; });
}

bool TimedCalls::IsInvoking(ObjectHandle owner) {
  return std::any_of(gCalls.begin(), gCalls.end(), [&](const Call& c) { return !c.cancelled && c.owner == owner; });
}

void TimedCalls::RunFramePhase() {
  double now = Time::time() + 1e-6;
  size_t n = gCalls.size();  // calls added by a call wait for the next frame
  for (size_t i = 0; i < n; ++i) {
    if (gCalls[i].cancelled || gCalls[i].at > now) continue;
    Object* o = Object::Resolve(gCalls[i].owner);
    if (!o) {
      gCalls[i].cancelled = true;
      continue;
    }
    std::string method = gCalls[i].method;
    if (gCalls[i].rate > 0) {
      // keep the cadence, but never fire more than once per frame after a stall
      gCalls[i].at = std::max(gCalls[i].at + gCalls[i].rate, Time::time() + 1e-9);
    } else {
      gCalls[i].cancelled = true;
    }
    const MethodInfo* m = o->GetType().FindMethod(method);
    if (!m) continue;  // checked when scheduled; the type cannot lose a method
    try {
      m->call(*o, std::string());
    } catch (const std::exception& ex) {
      Log::Error("Invoke " + method + " failed: " + ex.what());
    }
  }
  std::erase_if(gCalls, [](const Call& c) {
    if (!c.cancelled) return false;
    auto it = gCallsOf.find(c.owner);
    if (it != gCallsOf.end() && --it->second == 0) gCallsOf.erase(it);
    return true;
  });
}

void TimedCalls::Clear() {
  gCalls.clear();
  gCallsOf.clear();
}

}  // namespace engine
