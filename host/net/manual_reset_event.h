#pragma once
// An event that stays open once set until it is reset; waiters pass while it is open.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace OrvanClient {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool open) : open_(open) {}

  void Set() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return open_;
  }
  // Waits until the event is open or `interrupted` (checked under the event's lock, so Interrupt
  // wakes the waiter) holds; returns whether the event is open.
  template <typename Pred>
  bool Wait(Pred interrupted) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_ || interrupted(); });
    return open_;
  }
  // Wakes waiters so that they test their interruption again.
  void Interrupt() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_;
};

}  // namespace OrvanClient
