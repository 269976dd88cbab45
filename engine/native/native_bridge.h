#pragma once
// The host activity stand-in: a registry of named methods with typed arguments and results that
// the platform's native side would answer. Calling a method that is not registered fails with
// an error naming it, as a missing Java method would.
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using NativeValue = std::variant<std::monostate, bool, int32_t, float, std::string>;
using NativeArgs = std::vector<NativeValue>;

class NativeBridge {
 public:
  using Method = std::function<NativeValue(const NativeArgs&)>;
  static void Register(const std::string& name, Method m);
  static void Unregister(const std::string& name);
  static bool Has(const std::string& name);
  // Throws std::runtime_error("NoSuchMethodError: <name>") when the method is not registered.
  static NativeValue Call(const std::string& name, const NativeArgs& args = {});
  // Runs the call on the UI-thread stand-in (a worker thread), returns at once.
  static void RunOnUiThread(std::function<void()> task);
  static void Clear();
};

}  // namespace engine
