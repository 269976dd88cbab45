#pragma once
// The ordered list of siblings: a node's children, a scene's roots.
//
// Destroying a parent or unloading a scene takes the siblings out front to back, and each one's
// callbacks must still see the ones after it in place (count, indices, order). A plain vector
// shifts everything after the first item on each removal, which makes clearing K siblings cost
// K^2; this list instead steps past its first item and gives the space back once the dead part
// outweighs the live one, so taking out the first (or the last) item is constant time.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace engine {

// What readers get: the live siblings, in order. Valid until the list next changes.
template <typename T>
class SiblingView : public std::span<T* const> {
 public:
  using std::span<T* const>::span;
  // A copy, for a walk during which the list may change.
  operator std::vector<T*>() const { return std::vector<T*>(this->begin(), this->end()); }
};

template <typename T>
class SiblingList {
 public:
  SiblingView<T> view() const { return SiblingView<T>(items_.data() + head_, size()); }
  size_t size() const { return items_.size() - head_; }
  bool empty() const { return size() == 0; }
  T* operator[](size_t i) const { return items_[head_ + i]; }
  auto begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() const { return items_.end(); }

  // Position of `item`; size() when it is not in the list.
  size_t IndexOf(const T* item) const { return static_cast<size_t>(std::find(begin(), end(), item) - begin()); }

  void PushBack(T* item) { items_.push_back(item); }

  void Remove(const T* item) {
    if (empty()) return;
    if (items_[head_] == item) {
      ++head_;
      if (head_ == items_.size()) {
        items_.clear();
        head_ = 0;
      } else if (head_ >= kMinDead && head_ * 2 >= items_.size()) {
        // the moves here are paid for by the head_ removals since the last compaction
        items_.erase(items_.begin(), begin());
        head_ = 0;
      }
      return;
    }
    if (items_.back() == item) {
      items_.pop_back();
      return;
    }
    auto it = std::find(begin(), end(), item);
    if (it != end()) items_.erase(it);
  }

  // Moves `item` to `index` (clamped to the list); nothing when it is not in the list.
  void Move(T* item, int index) {
    if (IndexOf(item) == size()) return;
    Remove(item);
    size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(size())));
    if (at == 0 && head_ > 0)
      items_[--head_] = item;
    else
      items_.insert(begin() + static_cast<std::ptrdiff_t>(at), item);
  }

 private:
  static constexpr size_t kMinDead = 32;  // short lists are not worth compacting early
  std::vector<T*> items_;
  size_t head_ = 0;  // items_ before it are gone
};

}  // namespace engine
