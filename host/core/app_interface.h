#pragma once
// Entry points bound to the entry component, for code that is not itself a component.
#include <functional>

#include "engine/core/routine.h"

namespace engine {
class Component;
struct TypeInfo;
}  // namespace engine

namespace OrvanClient {

using StartCoroutineFunc = std::function<engine::RoutineHandle(engine::Routine)>;
using StopCoroutineFunc = std::function<void(engine::RoutineHandle)>;
using AddComponentFunc = std::function<engine::Component*(const engine::TypeInfo&)>;

class AppInterface {
 public:
  static inline StartCoroutineFunc StartCoroutine;
  static inline StopCoroutineFunc StopCoroutine;
  static inline AddComponentFunc AddComponent;
  static void Clear() {
    StartCoroutine = nullptr;
    StopCoroutine = nullptr;
    AddComponent = nullptr;
  }
};

}  // namespace OrvanClient
