#pragma once
// First-in first-out queue for several producers and one consumer: the receive queue of each
// connection and the record and array pools. push and pop hold the queue's lock for their whole
// duration; count is read without it.
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace OrvanClient {

template <typename T>
class TCPSafeQueue {
 public:
  // Refuse: the queue never holds more than maxLength items; a surplus push is refused (pools,
  // where a surplus item is simply dropped). Grow: maxLength is only the expected size and the
  // queue takes every item (a receive queue must never lose a message).
  enum class Overflow { Refuse, Grow };

  explicit TCPSafeQueue(int capacity, Overflow overflow = Overflow::Refuse)
      : maxLength(capacity), overflow_(overflow) {}
  TCPSafeQueue(const TCPSafeQueue&) = delete;
  TCPSafeQueue& operator=(const TCPSafeQueue&) = delete;

  const int maxLength;

  int count() const { return count_.load(std::memory_order_acquire); }

  // False when the item was refused (Refuse mode, queue full); the item is then destroyed.
  bool push(T item) {
    std::lock_guard lock(mutex_);
    if (overflow_ == Overflow::Refuse && static_cast<int>(items_.size()) >= maxLength) return false;
    items_.push_back(std::move(item));
    count_.store(static_cast<int>(items_.size()), std::memory_order_release);
    return true;
  }

  // Moves every item, oldest first, to the back of out under one lock; false when empty.
  bool popAll(std::deque<T>& out) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    if (out.empty()) {
      out.swap(items_);
    } else {
      for (auto& item : items_) out.push_back(std::move(item));
      items_.clear();
    }
    count_.store(0, std::memory_order_release);
    return true;
  }

  // Up to n of the oldest items, moved to the back of out under one lock; how many were moved.
  size_t popSome(size_t n, std::vector<T>& out) {
    std::lock_guard lock(mutex_);
    size_t moved = 0;
    for (; moved < n && !items_.empty(); ++moved) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    count_.store(static_cast<int>(items_.size()), std::memory_order_release);
    return moved;
  }

  // push for each item of in, under one lock; in is left empty.
  void pushAll(std::vector<T>& in) {
    {
      std::lock_guard lock(mutex_);
      for (auto& item : in) {
        if (overflow_ == Overflow::Refuse && static_cast<int>(items_.size()) >= maxLength) break;
        items_.push_back(std::move(item));
      }
      count_.store(static_cast<int>(items_.size()), std::memory_order_release);
    }
    in.clear();  // refused items are destroyed outside the lock
  }

  // The oldest item, or a default-constructed T (null) when empty.
  T pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return T{};
    T item = std::move(items_.front());
    items_.pop_front();
    count_.store(static_cast<int>(items_.size()), std::memory_order_release);
    return item;
  }

 private:
  const Overflow overflow_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::atomic<int> count_{0};
};

}  // namespace OrvanClient
