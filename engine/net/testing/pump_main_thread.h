#pragma once
// Runs the main-thread completions until a condition holds, as the frame loop would.
#include <chrono>
#include <thread>

#include "engine/core/main_thread_queue.h"

namespace engine::testing {

template <typename Pred>
bool PumpMainThreadUntil(Pred done, double limitSeconds = 15) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    engine::MainThreadQueue::RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace engine::testing
