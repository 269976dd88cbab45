/*
 * Keeps one process-wide table of named callables behind a mutex and dispatches calls to them by
 * name. Registration, removal, lookup and clearing touch the table under the lock, while a call
 * copies its entry out and runs it unlocked. Running a task on the UI thread does not use the
 * table at all.
 */
#include "engine/native/native_bridge.h"

#include <thread>

#include "engine/core/log.h"

namespace engine {
namespace {
std::mutex gMutex;
// The map is allocated once and not deleted, so no destructor at exit can pull it from under a
// detached worker.
std::map<std::string, NativeBridge::Method>& Methods() {
  static auto* m = new std::map<std::string, NativeBridge::Method>();
  return *m;
}
}  // namespace

void NativeBridge::Register(const std::string& name, Method m) {
  std::lock_guard lock(gMutex);
  Methods()[name] = std::move(m);
}

void NativeBridge::Unregister(const std::string& name) {
  std::lock_guard lock(gMutex);
  Methods().erase(name);
}

bool NativeBridge::Has(const std::string& name) {
  std::lock_guard lock(gMutex);
  return Methods().count(name) > 0;
}

NativeValue NativeBridge::Call(const std::string& name, const NativeArgs& args) {
  Method m;
  {
    // The lock covers only lookup and copy: a method that itself calls Register or Call would
    // deadlock on this non-recursive mutex if it ran inside the block.
    std::lock_guard lock(gMutex);
    auto it = Methods().find(name);
    if (it == Methods().end()) throw std::runtime_error("NoSuchMethodError: no host activity method " + name);
    m = it->second;
  }
  return m(args);
}

void NativeBridge::RunOnUiThread(std::function<void()> task) {
  // Each task on its own short-lived worker: the stand-in has no message loop of its own.
  std::thread([task = std::move(task)] {
    // An exception that leaves a thread's function ends the process, so it is logged here.
    try {
      task();
    } catch (const std::exception& ex) {
      Log::Error(std::string("UI thread task failed: ") + ex.what());
    }
  }).detach();
}

void NativeBridge::Clear() {
  std::lock_guard lock(gMutex);
  Methods().clear();
}

}  // namespace engine
