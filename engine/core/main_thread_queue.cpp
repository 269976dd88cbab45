/*
 * Collects callables from any thread in one locked vector and runs them in posting order on the
 * thread that calls RunPending.
 */
#include "engine/core/main_thread_queue.h"

#include <mutex>
#include <vector>

#include "engine/core/log.h"

namespace engine {
namespace {
std::mutex gMutex;
std::vector<std::function<void()>> gQueue;
}  // namespace

void MainThreadQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(gMutex);
  gQueue.push_back(std::move(fn));
}

size_t MainThreadQueue::RunPending() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(gMutex);
    // Swapping empties the queue and lets the tasks run unlocked, so a task may call Post without
    // deadlock.
    batch.swap(gQueue);
  }
  for (auto& fn : batch) {
    // A task that throws a std::exception is logged, the rest still run, and it counts in the
    // result.
    try {
      fn();
    } catch (const std::exception& ex) {
      Log::Error(std::string("main thread task failed: ") + ex.what());
    }
  }
  return batch.size();
}

size_t MainThreadQueue::PendingCount() {
  std::lock_guard lock(gMutex);
  return gQueue.size();
}

void MainThreadQueue::Clear() {
  std::lock_guard lock(gMutex);
  gQueue.clear();
}

}  // namespace engine
