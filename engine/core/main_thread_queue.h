#pragma once
// Work posted from any thread, run on the main thread at the completions point of a later frame.
#include <functional>

namespace engine {

class MainThreadQueue {
 public:
  static void Post(std::function<void()> fn);
  // Runs what was posted before this call; work posted while running waits for the next call.
  // Returns the number of items run.
  static size_t RunPending();
  static size_t PendingCount();
  static void Clear();
};

}  // namespace engine
