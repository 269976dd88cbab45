#pragma once
// Timed calls of reflected methods by name (Behaviour::Invoke and friends), in game time.
#include <string>

#include "engine/core/object.h"

namespace engine {

class TimedCalls {
 public:
  static void Add(ObjectHandle owner, const std::string& method, float delay, float rate);
  static void Cancel(ObjectHandle owner, const std::string& method);
  static void CancelAll(ObjectHandle owner);
  static bool IsInvoking(ObjectHandle owner, const std::string& method);
  static bool IsInvoking(ObjectHandle owner);
  // Frame loop: calls what is due. A repeating call fires at most once per frame.
  static void RunFramePhase();
  static void Clear();
};

}  // namespace engine
