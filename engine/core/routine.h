#pragma once
// Frame routines. A routine is a C++20 coroutine returning engine::Routine that suspends on wait
// objects:
//   co_await NextFrame{};              resumes in the next frame's routine phase
//   co_await WaitForSeconds{0.5f};     game time (scaled)
//   co_await WaitForSecondsRealtime{1};real time
//   co_await WaitUntil{pred};          each frame until pred() is true
//   co_await WaitWhile{pred};
//   co_await operation;                a std::shared_ptr<AsyncOperation>, until isDone()
//   co_await WaitForEndOfFrame{};      the end-of-frame phase of this frame
//   co_await otherRoutineHandle;       until that routine has ended
// GCC 12 mis-destroys a temporary wait object in a co_await expression when it holds captures
// with destructors (a lambda capturing a shared_ptr by value): name the wait first,
//   WaitUntil w{[p] { return p->ready; }}; co_await std::move(w);
// Captures by reference are unaffected.
// Routines belong to an owner (a behaviour): they end when it is destroyed or its scene object is
// deactivated, or when stopped. Other runtimes (Lua coroutines) plug in through RoutineBody.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/object.h"

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const { return done_; }
  virtual float progress() const { return done_ ? 1.0f : progress_; }
  // Marks the operation done and calls `completed` once.
  void Complete();
  void SetProgress(float p) { progress_ = p; }
  std::function<void(AsyncOperation&)> completed;

 protected:
  bool done_ = false;
  float progress_ = 0;
};

struct RoutineHandle {
  uint64_t id = 0;
  bool valid() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

struct NextFrame {};
struct WaitForEndOfFrame {};
struct WaitForSeconds { float seconds; };
struct WaitForSecondsRealtime { float seconds; };
struct WaitUntil { std::function<bool()> condition; };
struct WaitWhile { std::function<bool()> condition; };

// What a routine waits for, as a value (Lua routines yield these too).
struct YieldInstruction {
  enum class Kind { NextFrame, GameSeconds, RealSeconds, Until, Operation, EndOfFrame, Routine };
  Kind kind = Kind::NextFrame;
  double seconds = 0;
  std::function<bool()> condition;
  std::shared_ptr<AsyncOperation> operation;
  RoutineHandle routine;

  static YieldInstruction From(NextFrame) { return {}; }
  static YieldInstruction From(WaitForEndOfFrame) { return Make(Kind::EndOfFrame); }
  static YieldInstruction From(WaitForSeconds w) { return Make(Kind::GameSeconds, w.seconds); }
  static YieldInstruction From(WaitForSecondsRealtime w) { return Make(Kind::RealSeconds, w.seconds); }
  static YieldInstruction From(WaitUntil w) { return Make(Kind::Until, 0, std::move(w.condition)); }
  static YieldInstruction From(WaitWhile w) {
    auto c = std::move(w.condition);
    return Make(Kind::Until, 0, [c] { return !c(); });
  }
  static YieldInstruction From(std::shared_ptr<AsyncOperation> op) {
    YieldInstruction y = Make(Kind::Operation);
    y.operation = std::move(op);
    return y;
  }
  static YieldInstruction From(RoutineHandle h) {
    YieldInstruction y = Make(Kind::Routine);
    y.routine = h;
    return y;
  }

 private:
  static YieldInstruction Make(Kind k, double s = 0, std::function<bool()> c = {}) {
    YieldInstruction y;
    y.kind = k;
    y.seconds = s;
    y.condition = std::move(c);
    return y;
  }
};

// One step at a time: Resume runs the body until it waits again (filling `next`) or ends
// (returns false). Exceptions thrown by Resume end the routine and are logged.
class RoutineBody {
 public:
  virtual ~RoutineBody() = default;
  virtual bool Resume(YieldInstruction& next) = 0;
  virtual std::string Describe() const { return "routine"; }
};

class Routine {
 public:
  struct promise_type {
    YieldInstruction wait;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    template <typename W>
    std::suspend_always await_transform(W&& w) {
      wait = YieldInstruction::From(std::forward<W>(w));
      return {};
    }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  ~Routine();
  explicit operator bool() const { return bool(h_); }

  // As a body the scheduler can run.
  std::unique_ptr<RoutineBody> ToBody() &&;

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
  friend class CoroutineBody;
};

class RoutineScheduler {
 public:
  // Runs the body at once until its first wait; returns a handle (invalid when it ended at once
  // or the owner is absent).
  static RoutineHandle Start(ObjectHandle owner, std::unique_ptr<RoutineBody> body);
  static RoutineHandle Start(ObjectHandle owner, Routine r) { return Start(owner, std::move(r).ToBody()); }
  static void Stop(RoutineHandle h);
  static void StopAll(ObjectHandle owner);
  static bool IsRunning(RoutineHandle h);
  static size_t Count();
  static size_t CountFor(ObjectHandle owner);

  // Frame loop: the routine phase (everything but end-of-frame waits) and the end-of-frame phase.
  static void RunFramePhase();
  static void RunEndOfFramePhase();
  static void Clear();  // tests and shutdown
};

}  // namespace engine
