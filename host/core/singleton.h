#pragma once
// Generic base of the manager objects: the instance is made on first use with the
// parameterless constructor and lives until DestroyInstance or DestroyAllSingletons.
// Main-thread use only.
//
// Managers register with engine services (application handlers, the script state, frame hooks,
// the bundle package). Left to static teardown, an instance would be destroyed after those
// services, and its destructor would reach into freed state; so the run's end destroys every
// live instance, newest first, with DestroyAllSingletons while the engine is still whole.
#include <memory>

namespace OrvanClient {

namespace singleton_detail {
using DestroyFn = void (*)();
void Register(DestroyFn destroy);    // an instance was made
void Unregister(DestroyFn destroy);  // an instance is going
}  // namespace singleton_detail

// Destroys every live singleton, the most recently made first; one that a destructor makes
// again is destroyed too. Afterwards none is left for static teardown.
void DestroyAllSingletons();

template <typename T>
class Singleton {
 public:
  static T& Instance() {
    if (!_Instance) Adopt(std::unique_ptr<T>(new T()));
    return *_Instance;
  }
  static void CreateInstance() { Instance(); }
  static void DestroyInstance() {
    if (!_Instance) return;
    singleton_detail::Unregister(&DestroyInstance);
    // Moved out first: a destructor that asks for the instance sees none rather than itself.
    std::unique_ptr<T> gone = std::move(_Instance);
    gone.reset();
  }
  static bool HasInstance() { return _Instance != nullptr; }
  // Puts `instance` (a T or a type derived from it, e.g. a test double) in place of the current one.
  static void Install(std::unique_ptr<T> instance) {
    DestroyInstance();
    if (instance) Adopt(std::move(instance));
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

 private:
  // Registered after construction, so a singleton that its constructor makes is destroyed after it.
  static void Adopt(std::unique_ptr<T> instance) {
    _Instance = std::move(instance);
    singleton_detail::Register(&DestroyInstance);
  }
  static inline std::unique_ptr<T> _Instance;
};

}  // namespace OrvanClient
