#pragma once
// A native multicast delegate. Components declare their callbacks with it so that native code and
// Lua (through the binding layer, engine/lua/lua_delegate.h) can set, add and remove targets:
//
//   struct Listener : Behaviour { engine::lua::Delegate<void(float, float)> onDrag; };
//   listener->onDrag += [](float x, float y) { ... };
//   listener->onDrag(1, 2);          // every target in order; the result of the last
//
// Targets compare by identity: a target added twice is called twice, and removing it once leaves
// one copy (the last occurrence is removed first). This header has no Lua in it.
#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::lua {

template <typename Sig>
class Delegate;

template <typename R, typename... A>
class Delegate<R(A...)> {
 public:
  using Signature = R(A...);
  using Function = std::function<R(A...)>;
  // One callable with an identity. The binding layer derives its Lua adapters from it.
  struct Target {
    Function fn;
    Target() = default;
    explicit Target(Function f) : fn(std::move(f)) {}
    virtual ~Target() = default;
  };

  Delegate() = default;
  Delegate(std::nullptr_t) {}
  explicit Delegate(std::shared_ptr<Target> t) {
    if (t) Append(std::move(t));
  }
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Delegate> &&
                                                    !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                                    std::is_invocable_r_v<R, F&, A...>>>
  Delegate(F f) {
    Append(std::make_shared<Target>(Function(std::move(f))));
  }

  Delegate& operator+=(const Delegate& d) {
    for (size_t i = 0; i < d.size(); ++i) Append(d.at(i));
    return *this;
  }
  // Removes one occurrence of each of d's targets, the last one first.
  Delegate& operator-=(const Delegate& d) {
    for (size_t k = d.size(); k-- > 0;) {
      const auto& t = d.at(k);
      for (size_t i = size(); i-- > 0;) {
        if (at(i) == t) {
          RemoveAt(i);
          break;
        }
      }
    }
    return *this;
  }
  void Clear() {
    first_.reset();
    rest_.clear();
  }

  // Calls every target in order (on a copy of the list, so a target may change the delegate);
  // returns the last result, or a default value when there is no target.
  R operator()(A... a) const {
    if (rest_.empty()) {  // the common case: one target, no list to copy
      if (!first_ || !first_->fn) {
        if constexpr (!std::is_void_v<R>) return R{};
        else return;
      }
      std::shared_ptr<Target> keep = first_;
      return keep->fn(a...);
    }
    auto list = targets();
    if constexpr (std::is_void_v<R>) {
      for (auto& t : list)
        if (t->fn) t->fn(a...);
    } else {
      R r{};
      for (auto& t : list)
        if (t->fn) r = t->fn(a...);
      return r;
    }
  }

  explicit operator bool() const { return first_ != nullptr; }
  size_t size() const { return first_ ? 1 + rest_.size() : 0; }
  const std::shared_ptr<Target>& at(size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
  std::vector<std::shared_ptr<Target>> targets() const {
    std::vector<std::shared_ptr<Target>> out;
    for (size_t i = 0; i < size(); ++i) out.push_back(at(i));
    return out;
  }
  bool operator==(const Delegate& o) const { return first_ == o.first_ && rest_ == o.rest_; }

 private:
  void Append(std::shared_ptr<Target> t) {
    if (!first_)
      first_ = std::move(t);
    else
      rest_.push_back(std::move(t));
  }
  void RemoveAt(size_t i) {
    if (i > 0) {
      rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(i - 1));
    } else if (rest_.empty()) {
      first_.reset();
    } else {
      first_ = std::move(rest_.front());
      rest_.erase(rest_.begin());
    }
  }
  // The first target inline: a delegate of one target (most of them) allocates no list.
  std::shared_ptr<Target> first_;
  std::vector<std::shared_ptr<Target>> rest_;
};

}  // namespace engine::lua
