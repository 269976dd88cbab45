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
    if (t) targets_.push_back(std::move(t));
  }
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Delegate> &&
                                                    !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                                    std::is_invocable_r_v<R, F&, A...>>>
  Delegate(F f) : targets_{std::make_shared<Target>(Function(std::move(f)))} {}

  Delegate& operator+=(const Delegate& d) {
    targets_.insert(targets_.end(), d.targets_.begin(), d.targets_.end());
    return *this;
  }
  // Removes one occurrence of each of d's targets, the last one first.
  Delegate& operator-=(const Delegate& d) {
    for (auto it = d.targets_.rbegin(); it != d.targets_.rend(); ++it) {
      auto found = std::find(targets_.rbegin(), targets_.rend(), *it);
      if (found != targets_.rend()) targets_.erase(std::next(found).base());
    }
    return *this;
  }
  void Clear() { targets_.clear(); }

  // Calls every target in order (on a copy of the list, so a target may change the delegate);
  // returns the last result, or a default value when there is no target.
  R operator()(A... a) const {
    auto list = targets_;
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

  explicit operator bool() const { return !targets_.empty(); }
  size_t size() const { return targets_.size(); }
  const std::vector<std::shared_ptr<Target>>& targets() const { return targets_; }
  bool operator==(const Delegate& o) const { return targets_ == o.targets_; }

 private:
  std::vector<std::shared_ptr<Target>> targets_;
};

}  // namespace engine::lua
