#pragma once
// Generic base of the manager objects: the instance is made on first use with the
// parameterless constructor and lives until DestroyInstance. Main-thread use only.
#include <memory>

namespace OrvanClient {

template <typename T>
class Singleton {
 public:
  static T& Instance() {
    if (!_Instance) _Instance.reset(new T());
    return *_Instance;
  }
  static void CreateInstance() {
    if (!_Instance) _Instance.reset(new T());
  }
  static void DestroyInstance() { _Instance.reset(); }
  static bool HasInstance() { return _Instance != nullptr; }
  // Puts `instance` (a T or a type derived from it, e.g. a test double) in place of the current one.
  static void Install(std::unique_ptr<T> instance) { _Instance = std::move(instance); }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

 private:
  static inline std::unique_ptr<T> _Instance;
};

}  // namespace OrvanClient
